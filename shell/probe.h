#pragma once
// The pixel under the pointer, as the status bar tells it: where it is (in
// the pixels of the level shown, top-left first), its colour in the
// source, in the texture and in a texture shown beside it, each texture's
// error against the source (texture minus source, per component) and the
// codeword of its block. Colours are 8-bit RGB as PSNR counts them.
//   "x 12 y 40: source 200 120 80, texture 197 121 82, error -3 +1 +2, codeword 17"

#include "shell/sidebyside.h"

// The text for pixel (x, y) of level nLevel of own's document, with pOther
// the half beside it (null when none). pictures decode what they need.
CString ProbeText(const HALF& own, const HALF* pOther, int nLevel, int x, int y,
                  CHalfPicture& ownPicture, CHalfPicture& otherPicture);
