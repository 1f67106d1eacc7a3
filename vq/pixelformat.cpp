/*
 * Turns a summed squared error into decibels.
 */
#include "vq/pixelformat.h"

#include <cmath>

double PsnrOfSquaredError(std::uint64_t nError, std::uint64_t nComponents) {
    // Tested first, so 0 error over 0 components gives NaN, not infinity.
    if (nComponents == 0) return NAN;
    if (nError == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * double(nComponents) / double(nError));
}
