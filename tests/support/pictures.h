#pragma once
// Seeded test and bench pictures, identical on every machine: a tiny
// integer PRNG and a procedural "photo" (layered value noise, hard-edged
// shapes, fine grain), all in integer arithmetic. 32-bit pixels carry 17 in
// their top byte like a widened 24-bit file. Also 24-bit BMPs read from
// disk, a picture's levels pushed as the driver pushes them, and the PSNR
// of a compressor's level 0 as it decodes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compress/reduce.h"
#include "vq/pixelformat.h"
#include "vq/vq.h"

class CTestRandom {
public:
    explicit CTestRandom(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {  // splitmix64
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

private:
    uint64_t m_state;
};

inline uint32_t PictureHash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// A photo-like 24-bit picture (as 32-bit pixels): smooth shading, objects
// with hard edges, and grain.
inline std::vector<uint32_t> MakePhoto(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    CTestRandom random(seed);
    struct SHAPE {
        int x, y, r, kind;
        int c[3];
    };
    std::vector<SHAPE> shapes;
    const int nShapes = 6 + static_cast<int>(random.Below(6));
    const int nSide = static_cast<int>(width > height ? width : height);
    for (int i = 0; i < nShapes; ++i) {
        SHAPE s;
        s.x = static_cast<int>(random.Below(width));
        s.y = static_cast<int>(random.Below(height));
        s.r = nSide / 16 + static_cast<int>(random.Below(static_cast<uint32_t>(nSide / 4 + 1)));
        s.kind = static_cast<int>(random.Below(2));
        for (int& c : s.c) c = static_cast<int>(random.Below(256));
        shapes.push_back(s);
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            int rgb[3];
            for (int ch = 0; ch < 3; ++ch) {
                // Value noise: bilinear lattice values over five octaves, in fixed point.
                int value = 0;
                int weight = 128;
                for (uint32_t cell = 128; cell >= 8; cell /= 2, weight /= 2) {
                    const uint32_t cx = x / cell, cy = y / cell;
                    const int fx = static_cast<int>(x % cell * 256 / cell);
                    const int fy = static_cast<int>(y % cell * 256 / cell);
                    const uint32_t salt = seed * 31 + cell * 7 + static_cast<uint32_t>(ch);
                    const int v00 = static_cast<int>(PictureHash(cx, cy, salt) & 255);
                    const int v10 = static_cast<int>(PictureHash(cx + 1, cy, salt) & 255);
                    const int v01 = static_cast<int>(PictureHash(cx, cy + 1, salt) & 255);
                    const int v11 = static_cast<int>(PictureHash(cx + 1, cy + 1, salt) & 255);
                    const int top = v00 * (256 - fx) + v10 * fx;
                    const int bottom = v01 * (256 - fx) + v11 * fx;
                    value += (top * (256 - fy) + bottom * fy) / 65536 * weight;
                }
                rgb[ch] = value / 248;  // weights sum to 248
            }
            for (const SHAPE& s : shapes) {
                const int dx = static_cast<int>(x) - s.x, dy = static_cast<int>(y) - s.y;
                const bool inside =
                    s.kind == 0 ? dx * dx + dy * dy < s.r * s.r
                                : (dx < 0 ? -dx : dx) < s.r && (dy < 0 ? -dy : dy) < s.r / 2;
                if (inside) {
                    for (int ch = 0; ch < 3; ++ch) rgb[ch] = (rgb[ch] + 3 * s.c[ch]) / 4;
                }
            }
            const int grain = static_cast<int>(PictureHash(x, y, seed ^ 0x55u) % 13) - 6;
            uint32_t p = 17u << 24;
            for (int ch = 0; ch < 3; ++ch) {
                int v = rgb[ch] + grain;
                v = v < 0 ? 0 : v > 255 ? 255 : v;
                p |= static_cast<uint32_t>(v) << (16 - 8 * ch);
            }
            pixels[static_cast<size_t>(y) * width + x] = p;
        }
    }
    return pixels;
}

inline std::vector<uint32_t> MakeNoise(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    CTestRandom random(seed);
    for (uint32_t& p : pixels) p = (17u << 24) | static_cast<uint32_t>(random.Next() & 0xFFFFFF);
    return pixels;
}

inline std::vector<uint16_t> To565(const std::vector<uint32_t>& pixels) {
    std::vector<uint16_t> out(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        out[i] = static_cast<uint16_t>((((p >> 19) & 0x1F) << 11) | (((p >> 10) & 0x3F) << 5) |
                                       ((p >> 3) & 0x1F));
    }
    return out;
}

// RGB1555 whose opacity bit is clear wherever the hash says so (about one pixel in nClearOneIn).
inline std::vector<uint16_t> To1555(const std::vector<uint32_t>& pixels, uint32_t width,
                                    uint32_t nClearOneIn) {
    std::vector<uint16_t> out(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t p = pixels[i];
        const uint32_t x = static_cast<uint32_t>(i % width), y = static_cast<uint32_t>(i / width);
        const bool opaque = PictureHash(x / 3, y / 5, 99) % nClearOneIn != 0;
        out[i] = static_cast<uint16_t>((opaque ? 0x8000 : 0) | (((p >> 19) & 0x1F) << 10) |
                                       (((p >> 11) & 0x1F) << 5) | ((p >> 3) & 0x1F));
    }
    return out;
}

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

// A photo-like picture as the refinement's tests take it (MakePhoto's,
// bottom-up as a document holds it).
inline PICTURE MakePhotoLike(UINT nWidth, UINT nHeight, std::uint32_t seed) {
    PICTURE picture;
    picture.nWidth = nWidth;
    picture.nHeight = nHeight;
    picture.pixels = MakePhoto(nWidth, nHeight, seed);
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
