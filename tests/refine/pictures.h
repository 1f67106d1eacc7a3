#pragma once
// Pictures for the refinement's tests and bench: 24-bit BMPs read from disk,
// photo-like pictures made from a seed, the mip chain pushed the way the
// driver pushes it, and the PSNR of a compressor's level 0 as it decodes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compress/reduce.h"
#include "vq/pixelformat.h"
#include "vq/vq.h"

struct PICTURE {
    UINT nWidth = 0;
    UINT nHeight = 0;
    std::vector<DWORD> pixels;  // bottom-up, 0x11RRGGBB as the reader widens 24-bit pixels
};

// A 24-bit uncompressed BMP; false for anything else.
inline bool LoadBmp24(const std::string& path, PICTURE& picture) {
    std::FILE* pFile = std::fopen(path.c_str(), "rb");
    if (!pFile) return false;
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pFile)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(pFile);
    auto get32 = [&](size_t at) {
        return DWORD(bytes[at]) | DWORD(bytes[at + 1]) << 8 | DWORD(bytes[at + 2]) << 16 |
               DWORD(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const DWORD offset = get32(10);
    const auto width = static_cast<std::int32_t>(get32(18));
    const auto height = static_cast<std::int32_t>(get32(22));
    const unsigned bits = bytes[28] | bytes[29] << 8;
    if (bits != 24 || get32(30) != 0 || width <= 0 || height == 0) return false;
    const UINT w = static_cast<UINT>(width);
    const UINT h = static_cast<UINT>(height < 0 ? -height : height);
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (offset + stride * h > bytes.size()) return false;
    picture.nWidth = w;
    picture.nHeight = h;
    picture.pixels.resize(size_t(w) * h);
    for (UINT y = 0; y < h; ++y) {
        const BYTE* pRow = &bytes[offset + stride * (height < 0 ? h - 1 - y : y)];
        for (UINT x = 0; x < w; ++x) {
            picture.pixels[size_t(y) * w + x] = 0x11000000u | DWORD(pRow[3 * x + 2]) << 16 |
                                                DWORD(pRow[3 * x + 1]) << 8 | pRow[3 * x];
        }
    }
    return true;
}

// Smooth shading, a few edges and some grain: enough structure that the
// codebook matters, different for every seed.
inline PICTURE MakePhotoLike(UINT nWidth, UINT nHeight, std::uint32_t seed) {
    PICTURE picture;
    picture.nWidth = nWidth;
    picture.nHeight = nHeight;
    picture.pixels.resize(size_t(nWidth) * nHeight);
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    const double f1 = 2.0 + seed % 5, f2 = 3.0 + seed % 3;
    for (UINT y = 0; y < nHeight; ++y) {
        for (UINT x = 0; x < nWidth; ++x) {
            const double u = double(x) / nWidth, v = double(y) / nHeight;
            const double s = std::sin(6.283 * (f1 * u + 0.5 * v)) * std::cos(6.283 * f2 * v);
            int r = int(128 + 90 * s + 30 * u);
            int g = int(100 + 60 * std::cos(6.283 * (u - v) * f2) + 50 * v);
            int b = int(80 + 70 * u * v + ((x / 16 + y / 16) % 2) * 40);
            if ((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.03) r = 230, g = 200, b = 40;
            const int grain = int(next() % 13) - 6;
            auto clamp = [](int c) { return c < 0 ? 0 : c > 255 ? 255 : c; };
            picture.pixels[size_t(y) * nWidth + x] = 0x11000000u | DWORD(clamp(r + grain)) << 16 |
                                                     DWORD(clamp(g + grain)) << 8 |
                                                     DWORD(clamp(b + grain));
        }
    }
    return picture;
}

// Pushes level 0 and, with bMip, every further level down to 2 x 2, as
// Mipmap Compress does.
inline void PushChain(CVQCompressor& vq, const PICTURE& picture, bool bMip) {
    PushLevels(vq, PF_RGB888, picture.nWidth, picture.nHeight, picture.pixels.data(),
               bMip ? ChainLevels(picture.nWidth, picture.nHeight) : 1);
}

// A picture's pixel p (0xRRGGBB) as 8-bit RGB.
inline RGB8 PictureRgb(DWORD p) {
    return {BYTE(p >> 16), BYTE(p >> 8), BYTE(p)};
}

// A decoded RGB565 picture in buffer order, widened as the 24-bit bitmap
// writer widens it, against the picture: PSNR over RGB.
inline double TexelsPsnr(const WORD* pTexels, const PICTURE& picture) {
    std::uint64_t nError = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        nError += SquaredDifference(Rgb565ToRgb8(pTexels[i]), PictureRgb(picture.pixels[i]));
    return PsnrOfSquaredError(nError, 3 * picture.pixels.size());
}

// Level 0 decoded through the index map and the packed codebook, widened as
// the 24-bit bitmap writer widens it, against the picture: PSNR over RGB.
inline double Level0Psnr(const CVQCompressor& vq, const PICTURE& picture) {
    std::vector<BYTE> map(size_t(picture.nWidth / 2) * (picture.nHeight / 2));
    vq.GetIndexMap(0, map.data());
    WORD codebook[1024];
    vq.GetCodebook565(codebook);
    std::uint64_t nError = 0;
    for (UINT y = 0; y < picture.nHeight; ++y) {
        for (UINT x = 0; x < picture.nWidth; ++x) {
            const WORD t = codebook[4 * map[size_t(y / 2) * (picture.nWidth / 2) + x / 2] +
                                    2 * (y % 2) + x % 2];
            nError += SquaredDifference(Rgb565ToRgb8(t),
                                        PictureRgb(picture.pixels[size_t(y) * picture.nWidth + x]));
        }
    }
    return PsnrOfSquaredError(nError, 3 * picture.pixels.size());
}
