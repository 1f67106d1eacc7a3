#include "files/pngplain.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr std::size_t SIGNATURE_BYTES = 8;

std::uint32_t Get32(const BYTE* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool Is(const BYTE* pType, const char* pszType) {
    return std::memcmp(pType, pszType, 4) == 0;
}

// Letters only, the reserved bit clear, as libspng insists.
bool IsChunkType(const BYTE* p) {
    for (int i = 0; i < 4; ++i) {
        const BYTE c = p[i] & ~0x20;
        if (c < 'A' || c > 'Z') return false;
    }
    return (p[2] & 0x20) == 0;
}

// The chunk at nAt: its type and data within the file, its CRC checked.
struct CHUNK {
    const BYTE* pType;
    const BYTE* pData;
    std::size_t nLength;
};
bool ReadChunk(const BYTE* pFile, std::size_t nFile, std::size_t nAt, CHUNK* pChunk) {
    if (nFile - nAt < 12) return false;
    const std::size_t nLength = Get32(pFile + nAt);
    if (nLength > 0x7FFFFFFF || nFile - nAt - 12 < nLength || !IsChunkType(pFile + nAt + 4))
        return false;
    const BYTE* pType = pFile + nAt + 4;
    if (libdeflate_crc32(0, pType, 4 + nLength) != Get32(pType + 4 + nLength)) return false;
    *pChunk = {pType, pType + 4, nLength};
    return true;
}

struct DEFLATEFREE {
    void operator()(libdeflate_decompressor* p) const { libdeflate_free_decompressor(p); }
};

// The Paeth predictor, without branches the compiler cannot turn into selects.
inline int Paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int ab = pb < pa ? b : a;
    return pc < (pa < pb ? pa : pb) ? c : ab;
}

#if defined(__SSE2__)
// Paeth a pixel at a time, its BPP bytes as 16-bit lanes: the one filter
// whose every byte waits on the one before, and most of a photograph's
// rows. Reads 4 bytes a pixel, so the rows have 4 bytes to spare.
template <int BPP>
void UnfilterPaethSse2(BYTE* row, const BYTE* prev, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](const BYTE* p) {
        int v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i a = zero, c = zero;
    for (std::size_t i = 0; i < n; i += BPP) {
        const __m128i b = load(prev + i), x = load(row + i);
        const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        // c, unless b is as near; a, if it is as near as any.
        const __m128i isB = _mm_cmpeq_epi16(smallest, pb), isA = _mm_cmpeq_epi16(smallest, pa);
        __m128i nearest = _mm_or_si128(_mm_and_si128(isB, b), _mm_andnot_si128(isB, c));
        nearest = _mm_or_si128(_mm_and_si128(isA, a), _mm_andnot_si128(isA, nearest));
        a = _mm_and_si128(_mm_add_epi16(x, nearest), _mm_set1_epi16(0xFF));
        const int v = _mm_cvtsi128_si32(_mm_packus_epi16(a, zero));
        std::memcpy(row + i, &v, BPP);
        c = b;
    }
}
#endif

// Undoes one row's filter in place; prev is the row above (zeros at the top).
template <int BPP>
bool Unfilter(BYTE nFilter, BYTE* row, const BYTE* prev, std::size_t n) {
    switch (nFilter) {
        case 0:
            return true;
        case 1:
            for (std::size_t i = BPP; i < n; ++i) row[i] = BYTE(row[i] + row[i - BPP]);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = BYTE(row[i] + prev[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < BPP; ++i) row[i] = BYTE(row[i] + (prev[i] >> 1));
            for (std::size_t i = BPP; i < n; ++i)
                row[i] = BYTE(row[i] + ((row[i - BPP] + prev[i]) >> 1));
            return true;
        case 4:
#if defined(__SSE2__)
            UnfilterPaethSse2<BPP>(row, prev, n);
#else
            for (std::size_t i = 0; i < BPP; ++i) row[i] = BYTE(row[i] + prev[i]);
            for (std::size_t i = BPP; i < n; i += BPP) {
                for (int k = 0; k < BPP; ++k)
                    row[i + k] =
                        BYTE(row[i + k] + Paeth(row[i + k - BPP], prev[i + k], prev[i + k - BPP]));
            }
#endif
            return true;
        default:
            return false;
    }
}

// Inflates the image data into the picture's own block and unfilters it
// row by row into the picture, with no block of its own for either. The
// filtered rows (1 + w x BPP bytes each: an RGBA picture's block has a byte
// a row to spare for them) fill the end of the block; the picture's rows go
// at its start top-down, each written only over rows already read, then
// are turned bottom-up. PNG's colours run red first,
// the picture's blue first.
template <int BPP>
bool Develop(libdeflate_decompressor* pInflate, const BYTE* pData, std::size_t nData,
             CBgraPicture& picture) {
    const UINT nWidth = picture.Width(), nHeight = picture.Height();
    const std::size_t n = std::size_t(nWidth) * BPP;
    const std::size_t nRows = (n + 1) * nHeight;
    BYTE* pBlock = picture.Bits();
    if (picture.BlockBytes() < nRows) return false;
    BYTE* pRows = pBlock + picture.BlockBytes() - nRows;
    std::size_t nIn = 0, nOut = 0;
    if (libdeflate_zlib_decompress_ex(pInflate, pData, nData, pRows, nRows, &nIn, &nOut) !=
            LIBDEFLATE_SUCCESS ||
        nIn != nData || nOut != nRows)
        return false;
    // The row above, unfiltered, kept aside: the picture's rows may be
    // written over it.
    std::unique_ptr<BYTE[]> above(new BYTE[2 * (n + 4)]());
    BYTE* prev = above.get();
    BYTE* row = prev + n + 4;
    for (UINT y = 0; y < nHeight; ++y) {
        const BYTE* pFiltered = pRows + y * (n + 1);
        std::memcpy(row, pFiltered + 1, n);
        if (!Unfilter<BPP>(pFiltered[0], row, prev, n)) return false;
        // A pixel a word: red, green, blue (and alpha) in, blue, green, red
        // and alpha or the filler out; the row's spare bytes take the last read.
        static_assert(std::endian::native == std::endian::little);
        const std::uint32_t nFiller = std::uint32_t(CBgraPicture::OPAQUE_FILLER) << 24;
        BYTE* pOut = picture.Row(y);
        for (UINT x = 0; x < nWidth; ++x, pOut += 4) {
            std::uint32_t v;
            std::memcpy(&v, row + std::size_t(x) * BPP, 4);
            const std::uint32_t nFourth = BPP == 4 ? v & 0xFF000000 : nFiller;
            const std::uint32_t w = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF) | nFourth;
            std::memcpy(pOut, &w, 4);
        }
        std::swap(prev, row);
    }
    const std::size_t nRowBytes = std::size_t(nWidth) * 4;
    for (UINT y = 0; y < nHeight / 2; ++y)
        std::swap_ranges(picture.Row(y), picture.Row(y) + nRowBytes, picture.Row(nHeight - 1 - y));
    return true;
}

}  // namespace

bool DecodePlainPng(BYTE* pFile, std::size_t nFile, UINT nChannels, CBgraPicture& picture) {
    // To the first IDAT (the chunks before it libspng has checked), then the
    // image data, then the rest to IEND.
    std::size_t nAt = SIGNATURE_BYTES;
    CHUNK chunk;
    for (;;) {
        if (!ReadChunk(pFile, nFile, nAt, &chunk)) return false;
        if (Is(chunk.pType, "IDAT")) break;
        nAt += 12 + chunk.nLength;
    }
    // The image data made one run in place, over the chunk headers between.
    BYTE* pData = pFile + nAt + 8;
    std::size_t nData = 0;
    bool bInImage = true;
    for (;;) {
        if (!ReadChunk(pFile, nFile, nAt, &chunk)) return false;
        nAt += 12 + chunk.nLength;
        if (Is(chunk.pType, "IDAT")) {
            if (!bInImage) return false;
            std::memmove(pData + nData, chunk.pData, chunk.nLength);
            nData += chunk.nLength;
            continue;
        }
        bInImage = false;
        if (Is(chunk.pType, "IEND")) {
            if (chunk.nLength != 0) return false;
            break;
        }
        if ((chunk.pType[0] & 0x20) == 0) return false;  // critical: libspng says what it is
    }
    std::unique_ptr<libdeflate_decompressor, DEFLATEFREE> pInflate(libdeflate_alloc_decompressor());
    if (!pInflate) return false;
    return nChannels == 3 ? Develop<3>(pInflate.get(), pData, nData, picture)
                          : Develop<4>(pInflate.get(), pData, nData, picture);
}
