#include "vq/pixelformat.h"

#include <cmath>
#include <cstdio>

double PsnrOfSquaredError(std::uint64_t nError, std::uint64_t nComponents) {
    if (nComponents == 0) return NAN;
    if (nError == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * double(nComponents) / double(nError));
}

std::string PsnrText(double dPsnr) {
    if (std::isnan(dPsnr)) return std::string();
    if (std::isinf(dPsnr)) return "PSNR inf dB";
    char szText[32];
    std::snprintf(szText, sizeof szText, "PSNR %.2f dB", dPsnr);
    return szText;
}
