#pragma once
// The 2x2 box filter between mip levels, in place: the W x H level at the
// start of the buffer is replaced by the next level, whose sides it returns.
// A side halves, but never below 2; a side already 2 stays 2 and only the
// other side is averaged (over pairs), and a 2 x 2 level stays as it is.
// Sides must be even and at least 2; other sides leave the buffer untouched
// and are returned unchanged.

#include "document/mipchain.h"
#include "platform/core/afx.h"

void ReduceLevel(void* pBuffer, UINT nWidth, UINT nHeight, int nPixelFormat, UINT* pnNewWidth,
                 UINT* pnNewHeight);

// The same from one buffer into another (or the same), which must hold the
// next level: the W x H level at pLevel stays as it is.
void ReduceLevelTo(const void* pLevel, void* pNext, UINT nWidth, UINT nHeight, int nPixelFormat,
                   UINT* pnNewWidth, UINT* pnNewHeight);

class CVQCompressor;

// Pushes one level of nPixelFormat with the compressor's AddLevel of its form.
void PushLevel(CVQCompressor& vq, int nPixelFormat, UINT nWidth, UINT nHeight, const void* pPixels);

// Pushes a picture of nPixelFormat as level 0 and then, for nLevels above 1,
// each further level made by the reduction above from the one before, as
// Mipmap Compress makes its chain (nLevels levels in all). The picture is
// read, not changed: the further levels are made in a buffer of the size of
// level 1. The compressor copies every level it is given.
void PushLevels(CVQCompressor& vq, int nPixelFormat, UINT nWidth, UINT nHeight, const void* pPixels,
                int nLevels);
