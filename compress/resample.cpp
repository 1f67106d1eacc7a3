#include "compress/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "vq/pixelformat.h"

// The library's own code, compiled here with this project's flags: no
// contraction into fused multiply-adds (set for every file), so its float
// arithmetic gives the same bits on every machine. Its functions stay
// private to this file.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#define STBIR_ASSERT(x) ((void)0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

constexpr BYTE OPAQUE_FILLER = 17;  // the fourth byte of a 24-bit document's pixel
constexpr UINT TEXTURE_SIDE_LIMIT = 1024;

// What each stored value of a field is in linear light, and the linear
// values at which the nearest stored value changes: half way, in sRGB,
// between the 8-bit values two neighbouring field values show as.
struct FIELDTABLE {
    static constexpr int BUCKETS = 4096;
    std::vector<float> thresholds;  // one fewer than the field has values
    // For each bucket of linear values from i / BUCKETS, the thresholds
    // below its start: the search for a value starts there, and passes at
    // most two more (8-bit values lie at least 1 / 3300 apart in linear
    // light). The same answer as a search of them all, sooner.
    std::vector<WORD> below;
    void Index() {
        below.resize(BUCKETS);
        for (int i = 0; i < BUCKETS; ++i) {
            const float fStart = float(i) / BUCKETS;
            below[i] = WORD(std::lower_bound(thresholds.begin(), thresholds.end(), fStart) -
                            thresholds.begin());
        }
    }
    UINT Nearest(float fLinear) const {
        if (!(fLinear > 0.0f)) return 0;  // NaN too
        const int nBucket = fLinear >= 1.0f ? BUCKETS - 1 : int(fLinear * BUCKETS);
        UINT f = below[std::size_t(nBucket)];
        while (f < thresholds.size() && thresholds[f] <= fLinear) ++f;
        return f;
    }
};

struct TABLES {
    std::array<float, 256> linear;  // of each 8-bit value
    FIELDTABLE field8, field6, field5;
    TABLES() {
        for (UINT i = 0; i < 256; ++i) linear[i] = float(SrgbToLinear(i / 255.0));
        const auto make = [](UINT nMax) {
            FIELDTABLE table;
            for (UINT f = 0; f < nMax; ++f) {
                const double dMiddle = (WidenField(f, nMax) + WidenField(f + 1, nMax)) / 510.0;
                table.thresholds.push_back(float(SrgbToLinear(dMiddle)));
            }
            table.Index();
            return table;
        };
        field8 = make(255);
        field6 = make(63);
        field5 = make(31);
    }
};

const TABLES& Tables() {
    static const TABLES s_tables;
    return s_tables;
}

WORD Get16(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}

// Resamples in linear light; the library weights colours by alpha when the
// level has it.
LINEARLEVEL Resample(const LINEARLEVEL& in, UINT nWidth, UINT nHeight, stbir_filter nHorizontal,
                     stbir_filter nVertical, stbir_edge nEdge) {
    LINEARLEVEL out;
    out.nWidth = nWidth;
    out.nHeight = nHeight;
    out.nChannels = in.nChannels;
    out.dCoverage = in.dCoverage;
    out.samples.resize(std::size_t(nWidth) * nHeight * std::size_t(in.nChannels));
    const int nAlpha = in.nChannels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE;
    if (!stbir_resize(in.samples.data(), int(in.nWidth), int(in.nHeight), 0, out.samples.data(),
                      int(nWidth), int(nHeight), 0, STBIR_TYPE_FLOAT, in.nChannels, nAlpha, 0,
                      nEdge, nEdge, nHorizontal, nVertical, STBIR_COLORSPACE_LINEAR, nullptr))
        throw std::bad_alloc();  // its only failure, given valid sides
    return out;
}

// The filter for a side: Mitchell where it shrinks; Catmull-Rom, which
// passes samples through unchanged at whole steps, where it grows or stays.
stbir_filter ResizeFilter(UINT nFrom, UINT nTo) {
    return nTo < nFrom ? STBIR_FILTER_MITCHELL : STBIR_FILTER_CATMULLROM;
}

// Halves the sides that halve (a side of 2 that stays is passed as it is)
// with the Kaiser kernel, one side at a time, in double precision, colours
// weighted by alpha when the level has it; each level is a picture, so
// what the kernel's negative lobes overshoot is clamped to 0..1.
LINEARLEVEL KaiserHalve(const LINEARLEVEL& in, UINT nWidth, UINT nHeight, bool bWrap) {
    const double* pWeights = KaiserWeights();
    const int nChannels = in.nChannels;
    const bool bAlpha = nChannels == 4;
    // The samples as doubles, colour times alpha.
    std::vector<double> plane(in.samples.begin(), in.samples.end());
    if (bAlpha) {
        for (std::size_t i = 0; i < plane.size(); i += 4) {
            for (int c = 0; c < 3; ++c) plane[i + std::size_t(c)] *= plane[i + 3];
        }
    }
    UINT nW = in.nWidth, nH = in.nHeight;
    // Each output pixel's taps along a side of nLength: the input pixels
    // 2i - m and 2i + 1 + m, clamped or wrapped.
    auto taps = [bWrap](UINT nLength) {
        std::vector<std::size_t> index(std::size_t(nLength / 2) * 2 * KAISER_TAPS);
        auto source = [&](long long j) {
            const long long n = nLength;
            return std::size_t(bWrap ? ((j % n) + n) % n : std::clamp<long long>(j, 0, n - 1));
        };
        for (UINT i = 0; i < nLength / 2; ++i) {
            for (int m = 0; m < KAISER_TAPS; ++m) {
                index[(std::size_t(i) * KAISER_TAPS + std::size_t(m)) * 2] =
                    source((long long)(2 * i) - m);
                index[(std::size_t(i) * KAISER_TAPS + std::size_t(m)) * 2 + 1] =
                    source((long long)(2 * i) + 1 + m);
            }
        }
        return index;
    };
    const std::size_t C = std::size_t(nChannels);
    // Every sample is its taps' weighed pairs summed nearest first, the
    // same sums whichever side is done first in the loops.
    auto halve = [&](bool bAcross) {
        const UINT nNewW = bAcross ? nW / 2 : nW, nNewH = bAcross ? nH : nH / 2;
        std::vector<double> out(std::size_t(nNewW) * nNewH * C, 0.0);
        const std::vector<std::size_t> index = taps(bAcross ? nW : nH);
        for (UINT y = 0; y < nNewH; ++y) {
            double* pOut = &out[std::size_t(y) * nNewW * C];
            if (bAcross) {
                const double* pRow = &plane[std::size_t(y) * nW * C];
                for (UINT x = 0; x < nNewW; ++x) {
                    const std::size_t* pTap = &index[std::size_t(x) * KAISER_TAPS * 2];
                    for (int m = 0; m < KAISER_TAPS; ++m) {
                        const double* pA = pRow + pTap[2 * m] * C;
                        const double* pB = pRow + pTap[2 * m + 1] * C;
                        for (std::size_t c = 0; c < C; ++c)
                            pOut[x * C + c] += pWeights[m] * (pA[c] + pB[c]);
                    }
                }
                continue;
            }
            const std::size_t* pTap = &index[std::size_t(y) * KAISER_TAPS * 2];
            for (int m = 0; m < KAISER_TAPS; ++m) {
                const double* pA = &plane[pTap[2 * m] * nW * C];
                const double* pB = &plane[pTap[2 * m + 1] * nW * C];
                for (std::size_t k = 0; k < std::size_t(nNewW) * C; ++k)
                    pOut[k] += pWeights[m] * (pA[k] + pB[k]);
            }
        }
        plane.swap(out);
        nW = nNewW;
        nH = nNewH;
    };
    // Down the columns first, while the rows are long: those sums run
    // along whole rows at once.
    if (nHeight < nH) halve(false);
    if (nWidth < nW) halve(true);

    LINEARLEVEL out;
    out.nWidth = nW;
    out.nHeight = nH;
    out.nChannels = nChannels;
    out.dCoverage = in.dCoverage;
    out.samples.resize(plane.size());
    for (std::size_t i = 0; i < plane.size(); i += std::size_t(nChannels)) {
        const double dAlpha = bAlpha ? std::clamp(plane[i + 3], 0.0, 1.0) : 1.0;
        for (int c = 0; c < 3; ++c) {
            double v = plane[i + std::size_t(c)];
            if (bAlpha) v = plane[i + 3] > 0.0 ? v / plane[i + 3] : 0.0;
            out.samples[i + std::size_t(c)] = float(std::clamp(v, 0.0, 1.0));
        }
        if (bAlpha) out.samples[i + 3] = float(dAlpha);
    }
    return out;
}

// Stores a level; bKeepCoverage chooses the RGB 1555 rule (the level's
// coverage kept, else alpha cut at one half).
void Store(const LINEARLEVEL& level, int nFormat, void* pOut, bool bKeepCoverage) {
    const TABLES& t = Tables();
    const std::size_t nPixels = std::size_t(level.nWidth) * level.nHeight;
    const float* p = level.samples.data();
    const int nChannels = level.nChannels;
    auto* pBytes = static_cast<BYTE*>(pOut);
    if (nFormat == PF_RGB888) {
        for (std::size_t i = 0; i < nPixels; ++i, p += nChannels) {
            pBytes[4 * i] = BYTE(t.field8.Nearest(p[2]));
            pBytes[4 * i + 1] = BYTE(t.field8.Nearest(p[1]));
            pBytes[4 * i + 2] = BYTE(t.field8.Nearest(p[0]));
            pBytes[4 * i + 3] = OPAQUE_FILLER;
        }
        return;
    }
    if (nFormat == PF_RGB565) {
        for (std::size_t i = 0; i < nPixels; ++i, p += nChannels) {
            const UINT w =
                t.field5.Nearest(p[0]) << 11 | t.field6.Nearest(p[1]) << 5 | t.field5.Nearest(p[2]);
            pBytes[2 * i] = BYTE(w);
            pBytes[2 * i + 1] = BYTE(w >> 8);
        }
        return;
    }
    // RGB 1555: the opaque pixels are those of alpha at least fCut (above
    // it, with bAbove).
    float fCut = 0.5f;
    bool bAbove = false;
    bool bNone = false;
    if (nChannels == 4 && bKeepCoverage) {
        // As many as the coverage asks, those of most alpha: a level then
        // neither thins out nor swells as it shrinks. Pixels of equal alpha
        // go together, on whichever side of the cut comes nearer the count.
        const std::size_t nWanted =
            std::min(nPixels, std::size_t(level.dCoverage * double(nPixels) + 0.5));
        bNone = nWanted == 0;
        if (!bNone) {
            std::vector<float> alphas(nPixels);
            for (std::size_t i = 0; i < nPixels; ++i) alphas[i] = p[4 * i + 3];
            std::nth_element(alphas.begin(), alphas.begin() + std::ptrdiff_t(nWanted - 1),
                             alphas.end(), std::greater<float>());
            fCut = alphas[nWanted - 1];
            std::size_t nAtLeast = 0, nMore = 0;
            for (std::size_t i = 0; i < nPixels; ++i) {
                nAtLeast += p[4 * i + 3] >= fCut;
                nMore += p[4 * i + 3] > fCut;
            }
            bAbove = nWanted - nMore < nAtLeast - nWanted;
            // A pixel with nothing of its own to show is never opaque.
            if (fCut <= 0.0f) {
                fCut = 0.0f;
                bAbove = true;
            }
        }
    }
    for (std::size_t i = 0; i < nPixels; ++i, p += nChannels) {
        UINT w =
            t.field5.Nearest(p[0]) << 10 | t.field5.Nearest(p[1]) << 5 | t.field5.Nearest(p[2]);
        const bool bOpaque = nChannels < 4 || (!bNone && (bAbove ? p[3] > fCut : p[3] >= fCut));
        if (bOpaque) w |= 0x8000;
        pBytes[2 * i] = BYTE(w);
        pBytes[2 * i + 1] = BYTE(w >> 8);
    }
}

}  // namespace

double BesselI0(double x) {
    // The sum of ((x / 2)^k / k!)^2: for the x of a window (at most
    // KAISER_BETA) the terms fall below the sum's last bit long before 40.
    const double q = x * x / 4.0;
    double dTerm = 1.0, dSum = 1.0;
    for (int k = 1; k < 40; ++k) {
        dTerm = dTerm * q / (double(k) * double(k));
        dSum += dTerm;
    }
    return dSum;
}

const double* KaiserWeights() {
    static const std::array<double, KAISER_TAPS> s_weights = [] {
        std::array<double, KAISER_TAPS> w{};
        double dTotal = 0.0;
        for (int m = 0; m < KAISER_TAPS; ++m) {
            const double d = m + 0.5;
            const double t = d / KAISER_TAPS;
            // sin(pi d / 2) is sqrt(1/2) at every tap, its sign turning
            // every two; the constant goes with the normalisation.
            const double dSinc = (m % 4 < 2 ? 1.0 : -1.0) / d;
            w[std::size_t(m)] =
                dSinc * BesselI0(KAISER_BETA * std::sqrt(1.0 - t * t)) / BesselI0(KAISER_BETA);
            dTotal += 2.0 * w[std::size_t(m)];
        }
        for (double& x : w) x /= dTotal;
        return w;
    }();
    return s_weights.data();
}

double SrgbToLinear(double dValue) {
    if (dValue <= 0.04045) return dValue / 12.92;
    // x^2.4 as x^2 times the fifth root of x^2, the root by Newton's method
    // from above: plain arithmetic, where a library's pow may differ in its
    // last bit from one machine to the next.
    const double x = (dValue + 0.055) / 1.055;
    const double a = x * x;
    double y = 1.0;
    for (int i = 0; i < 200; ++i) {
        const double y2 = y * y;
        const double dNext = (4.0 * y + a / (y2 * y2)) / 5.0;
        if (!(dNext < y)) break;
        y = dNext;
    }
    return a * y;
}

bool IsTextureSide(long long nSide) {
    return nSide >= 1 && nSide <= TEXTURE_SIDE_LIMIT && (nSide & (nSide - 1)) == 0;
}

bool IsResizableSize(long long nWidth, long long nHeight) {
    return nWidth >= 1 && nHeight >= 1 && nWidth <= RESIZE_SIDE_LIMIT &&
           nHeight <= RESIZE_SIDE_LIMIT && nWidth * nHeight <= RESIZE_PIXEL_LIMIT;
}

bool ParseResizeChoice(const std::string& strText, RESIZECHOICE* pChoice) {
    RESIZECHOICE choice;
    if (strText == "nearest") {
        choice.nRule = RESIZE_NEAREST;
    } else if (strText == "up") {
        choice.nRule = RESIZE_UP;
    } else if (strText == "down") {
        choice.nRule = RESIZE_DOWN;
    } else {
        const std::size_t nX = strText.find('x');
        const auto side = [](const std::string& s, UINT* pn) {
            if (s.empty() || s.size() > 4) return false;
            UINT n = 0;
            for (char ch : s) {
                if (ch < '0' || ch > '9') return false;
                n = n * 10 + UINT(ch - '0');
            }
            *pn = n;
            return IsTextureSide(n);
        };
        if (nX == std::string::npos || !side(strText.substr(0, nX), &choice.nWidth) ||
            !side(strText.substr(nX + 1), &choice.nHeight))
            return false;
        choice.nRule = RESIZE_EXACT;
    }
    *pChoice = choice;
    return true;
}

void ResizedSides(const RESIZECHOICE& choice, UINT nWidth, UINT nHeight, UINT* pnWidth,
                  UINT* pnHeight) {
    const auto side = [&choice](UINT s) -> UINT {
        UINT nBelow = 1;  // the largest power of two not above s
        while (nBelow < TEXTURE_SIDE_LIMIT && nBelow * 2 <= s) nBelow *= 2;
        const bool bBeyond = s > TEXTURE_SIDE_LIMIT;
        switch (choice.nRule) {
            case RESIZE_DOWN:
                return nBelow;
            case RESIZE_UP:
                return nBelow == s || bBeyond ? nBelow : nBelow * 2;
            case RESIZE_NEAREST:
                // Nearest by ratio: above s / nBelow = sqrt 2 the next power is nearer.
                if (bBeyond || nBelow == s) return nBelow;
                return std::uint64_t(s) * s >= 2 * std::uint64_t(nBelow) * nBelow ? nBelow * 2
                                                                                  : nBelow;
            default:
                return s;
        }
    };
    if (choice.nRule == RESIZE_EXACT) {
        *pnWidth = choice.nWidth;
        *pnHeight = choice.nHeight;
        return;
    }
    *pnWidth = side(nWidth);
    *pnHeight = side(nHeight);
}

void ResizePixels(int nFormat, const void* pPixels, UINT nWidth, UINT nHeight, void* pOut,
                  UINT nNewWidth, UINT nNewHeight) {
    const LINEARLEVEL level = ToLinearLevel(nFormat, pPixels, nWidth, nHeight);
    const LINEARLEVEL resized =
        Resample(level, nNewWidth, nNewHeight, ResizeFilter(nWidth, nNewWidth),
                 ResizeFilter(nHeight, nNewHeight), STBIR_EDGE_CLAMP);
    Store(resized, nFormat, pOut, false);
}

const char* MipFilterKeyword(int nFilter) {
    switch (nFilter) {
        case MIPFILTER_LINEAR:
            return "linear";
        case MIPFILTER_CUBIC:
            return "cubic";
        case MIPFILTER_KAISER:
            return "kaiser";
        default:
            return "box";
    }
}

int MipFilterOfKeyword(const std::string& strKeyword) {
    for (int n = 0; n < MIPFILTER_COUNT; ++n) {
        if (strKeyword == MipFilterKeyword(n)) return n;
    }
    return -1;
}

LINEARLEVEL ToLinearLevel(int nFormat, const void* pPixels, UINT nWidth, UINT nHeight) {
    const TABLES& t = Tables();
    LINEARLEVEL level;
    level.nWidth = nWidth;
    level.nHeight = nHeight;
    level.nChannels = nFormat == PF_RGB1555 ? 4 : 3;
    const std::size_t nPixels = std::size_t(nWidth) * nHeight;
    level.samples.resize(nPixels * std::size_t(level.nChannels));
    float* pOut = level.samples.data();
    const auto* p = static_cast<const BYTE*>(pPixels);
    std::size_t nOpaque = 0;
    for (std::size_t i = 0; i < nPixels; ++i) {
        RGB8 c;
        switch (nFormat) {
            case PF_RGB888:
                c = {p[4 * i + 2], p[4 * i + 1], p[4 * i]};
                break;
            case PF_RGB1555:
                c = Rgb1555ToRgb8(Get16(p + 2 * i));
                break;
            default:
                c = Rgb565ToRgb8(Get16(p + 2 * i));
                break;
        }
        *pOut++ = t.linear[c.r];
        *pOut++ = t.linear[c.g];
        *pOut++ = t.linear[c.b];
        if (nFormat == PF_RGB1555) {
            const bool bOpaque = (Get16(p + 2 * i) & 0x8000) != 0;
            *pOut++ = bOpaque ? 1.0f : 0.0f;
            nOpaque += bOpaque;
        }
    }
    if (nFormat == PF_RGB1555 && nPixels > 0) level.dCoverage = double(nOpaque) / double(nPixels);
    return level;
}

LINEARLEVEL FilterLevel(const LINEARLEVEL& level, UINT nNewWidth, UINT nNewHeight, int nFilter,
                        bool bWrap) {
    if (nFilter == MIPFILTER_KAISER) return KaiserHalve(level, nNewWidth, nNewHeight, bWrap);
    // The box passes a side that stays as it is, as Catmull-Rom does.
    const stbir_filter nKernel =
        nFilter == MIPFILTER_CUBIC ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX;
    return Resample(level, nNewWidth, nNewHeight, nKernel, nKernel,
                    bWrap ? STBIR_EDGE_WRAP : STBIR_EDGE_CLAMP);
}

void StoreLinearLevel(const LINEARLEVEL& level, int nFormat, void* pOut) {
    Store(level, nFormat, pOut, true);
}
