#pragma once
// The 2x2 box filter between mip levels, in place: the W x H level at the
// start of the buffer is replaced by the next level, whose sides it returns.
// A side halves, but never below 2.

#include "platform/core/afx.h"

void ReduceLevel(void* pBuffer, UINT nWidth, UINT nHeight, int nPixelFormat, UINT* pnNewWidth,
                 UINT* pnNewHeight);
