#pragma once
// The pixel formats pictures come in, and the rules about their colours
// that every layer shares: the documents hold pictures in these formats,
// the engine cuts them into blocks, and a 5- or 6-bit field is widened to 8
// bits in one way only, x * 255 / 31 or x * 255 / 63, truncating, so the
// full field gives 255. The 24-bit bitmap writer and the PNG writer write
// those values, the best quality measures its error against them and the
// converter's PSNR compares them; PSNR itself is taken in one way too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/core/afx.h"

// Numbered as the documents have always numbered them.
enum : int {
    PF_RGB1555 = 0,  // 16 bits: the top bit is opacity, then 5 bits each of red, green, blue
    PF_RGB565 = 1,   // 16 bits: 5 red, 6 green, 5 blue
    PF_RGB888 = 2,   // a 24-bit picture widened to 32 bits a pixel: blue, green, red, 17
};

// A field of nMax + 1 values (31 or 63) as 8 bits.
constexpr BYTE WidenField(UINT x, UINT nMax) {
    return static_cast<BYTE>(x * 255 / nMax);
}

struct RGB8 {
    BYTE r, g, b;
};

// A pixel as 8-bit RGB: how it shows, and how the 24-bit writer writes it.
constexpr RGB8 Rgb565ToRgb8(UINT p) {
    return {WidenField(p >> 11, 31), WidenField((p >> 5) & 0x3F, 63), WidenField(p & 0x1F, 31)};
}
constexpr RGB8 Rgb1555ToRgb8(UINT p) {
    return {WidenField((p >> 10) & 0x1F, 31), WidenField((p >> 5) & 0x1F, 31),
            WidenField(p & 0x1F, 31)};
}

// Pixel i of a picture of FORMAT.
template <int FORMAT>
RGB8 PixelRgb8(const BYTE* pBits, std::size_t i) {
    if constexpr (FORMAT == PF_RGB888) {
        return {pBits[4 * i + 2], pBits[4 * i + 1], pBits[4 * i]};
    } else if constexpr (FORMAT == PF_RGB1555) {
        return Rgb1555ToRgb8(UINT(pBits[2 * i] | pBits[2 * i + 1] << 8));
    } else {
        return Rgb565ToRgb8(UINT(pBits[2 * i] | pBits[2 * i + 1] << 8));
    }
}

// The squared difference of two colours over their three components.
constexpr UINT SquaredDifference(RGB8 a, RGB8 b) {
    return UINT((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

// PSNR in dB of a squared error summed over nComponents 8-bit components;
// +infinity for no error, NaN for no components. (How both programs show
// it: compress/figures.h.)
double PsnrOfSquaredError(std::uint64_t nError, std::uint64_t nComponents);
