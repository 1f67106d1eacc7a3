#pragma once
// Device-independent bitmaps as they stand in memory and in BMP files: the
// 40-byte info header, the three colour masks of a bit-field picture after
// it, and the 14-byte file header before both in a file. Little-endian
// memory images (afx.h checks the byte order).

#include "platform/core/afx.h"

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
constexpr DWORD BI_ALPHABITFIELDS = 6;  // bit fields with an alpha mask after the three

constexpr DWORD BMP_FILEHEADER_BYTES = 14;
constexpr DWORD BMP_MASK_BYTES = 12;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The info header followed by the red, green and blue masks.
struct DIBHEADER {
    BITMAPINFOHEADER bmiHeader;
    DWORD masks[3];
};
static_assert(sizeof(DIBHEADER) == 40 + BMP_MASK_BYTES);
