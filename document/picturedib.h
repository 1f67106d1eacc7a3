#pragma once
// The header every picture in memory has, whatever made it: a 40-byte info
// header with bit fields, bottom-up (positive height), packed rows, and the
// masks of its pixel form after it. The readers, the texture decoder and the
// views' own pictures all make their headers here, so a picture of one form
// is drawn and written alike wherever it came from.

#include "platform/core/dib.h"
#include "vq/pixelformat.h"

// The red, green and blue masks of each form as the documents hold it.
constexpr DWORD MASKS_RGB888[3] = {0xFF0000, 0x00FF00, 0x0000FF};
constexpr DWORD MASKS_RGB565[3] = {0xF800, 0x07E0, 0x001F};
constexpr DWORD MASKS_RGB1555[3] = {0x7C00, 0x03E0, 0x001F};

// MASKS_RGB888, MASKS_RGB565 or MASKS_RGB1555 for nPixelFormat (PF_*; any
// other is taken as RGB 565).
const DWORD* PixelFormatMasks(int nPixelFormat);

// Replaces dib with the header of an nWidth x nHeight picture of
// nPixelFormat: 32 bits a pixel for PF_RGB888, else 16; nothing it held
// before survives.
void SetPictureDib(DIBHEADER& dib, int nPixelFormat, UINT nWidth, UINT nHeight);
