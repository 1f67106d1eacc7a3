#pragma once
// Fitting a bitmap document of any size to a texture's sides: the
// converter's --resize and the application's question after Open both end
// here, so the two make the same pixels.

#include "compress/resample.h"
#include "document/pelmordoc.h"

// The rule on sides, as both programs say it.
constexpr char TEXTURE_SIDES_RULE[] = "sides must be powers of two from 1 to 1024";

// Resizes the bitmap document doc to nWidth x nHeight in its own pixel form
// (ResizePixels). FALSE, with doc as it was, when memory runs short.
BOOL ResizeDocument(CPelmorDoc& doc, UINT nWidth, UINT nHeight);
