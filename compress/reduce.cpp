#include "compress/reduce.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "platform/core/largealloc.h"
#include "vq/pixelformat.h"
#include "vq/threads.h"
#include "vq/vq.h"

namespace {

// The fields of a 16-bit format, averaged on whole pixels with masks: a
// field's sum over four pixels needs two bits more than the field, which
// the 32-bit sum always has, so no field carries into another.
template <DWORD R, DWORD G, DWORD B>
struct FIELDS16 {
    static WORD Mean4(DWORD a, DWORD b, DWORD c, DWORD d) {
        return static_cast<WORD>(((((a & R) + (b & R) + (c & R) + (d & R)) >> 2) & R) |
                                 ((((a & G) + (b & G) + (c & G) + (d & G)) >> 2) & G) |
                                 ((((a & B) + (b & B) + (c & B) + (d & B)) >> 2) & B));
    }
    static WORD Mean2(DWORD a, DWORD b) {
        return static_cast<WORD>(((((a & R) + (b & R)) >> 1) & R) |
                                 ((((a & G) + (b & G)) >> 1) & G) |
                                 ((((a & B) + (b & B)) >> 1) & B));
    }
};

struct RGB565 : FIELDS16<0xF800, 0x07E0, 0x001F> {
    static WORD Reduce4(WORD a, WORD b, WORD c, WORD d) { return Mean4(a, b, c, d); }
    static WORD Reduce2(WORD a, WORD b) { return Mean2(a, b); }
};

// The opacity bit follows the majority, ties counting as opaque, so a
// level made from opaque pixels stays opaque and one made from
// transparent pixels stays transparent.
struct RGB1555 : FIELDS16<0x7C00, 0x03E0, 0x001F> {
    static WORD Reduce4(WORD a, WORD b, WORD c, WORD d) {
        const UINT nOpaque = (a >> 15) + (b >> 15) + (c >> 15) + (d >> 15);
        return static_cast<WORD>(Mean4(a, b, c, d) | (nOpaque >= 2 ? 0x8000 : 0));
    }
    static WORD Reduce2(WORD a, WORD b) {
        return static_cast<WORD>(Mean2(a, b) | ((a | b) & 0x8000));
    }
};

// Each of the four bytes by itself: the even and the odd bytes are summed
// in 16-bit lanes of a 32-bit word, which hold four bytes' sum.
struct RGB888 {
    static DWORD Reduce4(DWORD a, DWORD b, DWORD c, DWORD d) {
        const DWORD even =
            (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF);
        const DWORD odd = ((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) +
                          ((c >> 8) & 0x00FF00FF) + ((d >> 8) & 0x00FF00FF);
        return ((even >> 2) & 0x00FF00FF) | (((odd >> 2) & 0x00FF00FF) << 8);
    }
    static DWORD Reduce2(DWORD a, DWORD b) {
        const DWORD even = (a & 0x00FF00FF) + (b & 0x00FF00FF);
        const DWORD odd = ((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF);
        return ((even >> 1) & 0x00FF00FF) | (((odd >> 1) & 0x00FF00FF) << 8);
    }
};

// Writing in place (pOut == pIn) is safe in this order: every new pixel
// lands at or below the lowest index of its own inputs and below every
// later input.
template <typename Format, typename Pixel>
void Reduce(const Pixel* pIn, Pixel* pOutLevel, UINT nWidth, UINT nHeight) {
    if (nWidth >= 4 && nHeight >= 4) {
        const UINT nNewWidth = nWidth / 2;
        for (UINT y = 0; y < nHeight / 2; ++y) {
            const Pixel* pLow = pIn + static_cast<size_t>(2 * y) * nWidth;
            const Pixel* pHigh = pLow + nWidth;
            Pixel* pOut = pOutLevel + static_cast<size_t>(y) * nNewWidth;
            for (UINT x = 0; x < nNewWidth; ++x) {
                pOut[x] =
                    Format::Reduce4(pLow[2 * x], pLow[2 * x + 1], pHigh[2 * x], pHigh[2 * x + 1]);
            }
        }
    } else if (nWidth >= 4) {  // height 2: each row halves on its own
        const UINT nNewWidth = nWidth / 2;
        for (UINT y = 0; y < 2; ++y) {
            const Pixel* pRow = pIn + static_cast<size_t>(y) * nWidth;
            Pixel* pOut = pOutLevel + static_cast<size_t>(y) * nNewWidth;
            for (UINT x = 0; x < nNewWidth; ++x)
                pOut[x] = Format::Reduce2(pRow[2 * x], pRow[2 * x + 1]);
        }
    } else if (nHeight >= 4) {  // width 2: each column halves on its own
        for (UINT y = 0; y < nHeight / 2; ++y) {
            const Pixel* pLow = pIn + static_cast<size_t>(4) * y;
            Pixel* pOut = pOutLevel + static_cast<size_t>(2) * y;
            const Pixel out0 = Format::Reduce2(pLow[0], pLow[2]);
            const Pixel out1 = Format::Reduce2(pLow[1], pLow[3]);
            pOut[0] = out0;
            pOut[1] = out1;
        }
    }
}

}  // namespace

void ReduceLevelTo(const void* pLevel, void* pNext, UINT nWidth, UINT nHeight, int nPixelFormat,
                   UINT* pnNewWidth, UINT* pnNewHeight) {
    *pnNewWidth = nWidth;
    *pnNewHeight = nHeight;
    if (nWidth < 2 || nHeight < 2 || nWidth % 2 || nHeight % 2) return;
    switch (nPixelFormat) {
        case PF_RGB565:
            Reduce<RGB565>(static_cast<const WORD*>(pLevel), static_cast<WORD*>(pNext), nWidth,
                           nHeight);
            break;
        case PF_RGB1555:
            Reduce<RGB1555>(static_cast<const WORD*>(pLevel), static_cast<WORD*>(pNext), nWidth,
                            nHeight);
            break;
        case PF_RGB888:
            Reduce<RGB888>(static_cast<const DWORD*>(pLevel), static_cast<DWORD*>(pNext), nWidth,
                           nHeight);
            break;
        default:
            return;
    }
    *pnNewWidth = MipLevelSide(nWidth, 1);
    *pnNewHeight = MipLevelSide(nHeight, 1);
}

void ReduceLevel(void* pBuffer, UINT nWidth, UINT nHeight, int nPixelFormat, UINT* pnNewWidth,
                 UINT* pnNewHeight) {
    ReduceLevelTo(pBuffer, pBuffer, nWidth, nHeight, nPixelFormat, pnNewWidth, pnNewHeight);
}

namespace {

struct LARGERELEASE {
    size_t nBytes;
    void operator()(BYTE* p) const { ReleaseLarge(p, nBytes); }
};

}  // namespace

void PushLevel(CVQCompressor& vq, int nPixelFormat, UINT nWidth, UINT nHeight,
               const void* pPixels) {
    switch (nPixelFormat) {
        case PF_RGB1555:
            vq.AddLevel1555(nWidth, nHeight, static_cast<const WORD*>(pPixels));
            break;
        case PF_RGB888:
            vq.AddLevel888(nWidth, nHeight, static_cast<const DWORD*>(pPixels));
            break;
        default:
            vq.AddLevel565(nWidth, nHeight, static_cast<const WORD*>(pPixels));
            break;
    }
}

void PushLevels(CVQCompressor& vq, int nPixelFormat, UINT nWidth, UINT nHeight, const void* pPixels,
                int nLevels) {
    // All the levels' blocks in one piece, which the design can use again.
    std::uint64_t nBlocks = 0;
    for (int k = 0; k < std::max(nLevels, 1); ++k)
        nBlocks += std::uint64_t(MipLevelSide(nWidth, k) / 2) * (MipLevelSide(nHeight, k) / 2);
    if (nBlocks <= 0xFFFFFFFFu) vq.ReserveBlocks(UINT(nBlocks));
    if (nLevels <= 1) {
        PushLevel(vq, nPixelFormat, nWidth, nHeight, pPixels);
        return;
    }
    // The levels below 0 one after another in one buffer, made from level 0
    // on one core while level 0 is cut on the other; then cut in turn.
    const size_t nPixelBytes = nPixelFormat == PF_RGB888 ? 4 : 2;
    struct LEVEL {
        UINT nWidth, nHeight;
        size_t nAt;
    };
    std::vector<LEVEL> levels(static_cast<size_t>(nLevels));
    levels[0] = {nWidth, nHeight, 0};
    size_t nBufferBytes = 0;
    for (int k = 1; k < nLevels; ++k) {
        levels[size_t(k)] = {MipLevelSide(nWidth, k), MipLevelSide(nHeight, k), nBufferBytes};
        nBufferBytes += size_t(levels[size_t(k)].nWidth) * levels[size_t(k)].nHeight * nPixelBytes;
    }
    std::unique_ptr<BYTE, LARGERELEASE> pBuffer(static_cast<BYTE*>(AllocateLarge(nBufferBytes)),
                                                LARGERELEASE{nBufferBytes});
    std::exception_ptr pCutFailed;
    vq.Threads().Run(2, [&](UINT s) {
        if (s == 0) {
            try {
                PushLevel(vq, nPixelFormat, nWidth, nHeight, pPixels);
            } catch (...) {
                pCutFailed = std::current_exception();
            }
            return;
        }
        const void* pFrom = pPixels;
        UINT w = nWidth, h = nHeight;
        for (int k = 1; k < nLevels; ++k) {
            BYTE* pTo = pBuffer.get() + levels[size_t(k)].nAt;
            UINT nNewWidth, nNewHeight;
            ReduceLevelTo(pFrom, pTo, w, h, nPixelFormat, &nNewWidth, &nNewHeight);
            // A 2 x 2 level stays as it is.
            if (nNewWidth == w && nNewHeight == h)
                std::memcpy(pTo, pFrom, size_t(w) * h * nPixelBytes);
            pFrom = pTo;
            w = nNewWidth;
            h = nNewHeight;
        }
    });
    if (pCutFailed) std::rethrow_exception(pCutFailed);
    for (int k = 1; k < nLevels; ++k) {
        const LEVEL& level = levels[size_t(k)];
        PushLevel(vq, nPixelFormat, level.nWidth, level.nHeight, pBuffer.get() + level.nAt);
    }
}
