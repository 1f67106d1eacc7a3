#pragma once
// Resampling in linear light: the one home of the rules that change a
// picture's size, used by the resize of a picture of any size and by the
// filtered mip levels. Colours are taken from sRGB to linear light, filtered
// there (alpha-weighted, so transparent pixels lend no colour), and brought
// back to the nearest value the pixel format holds, nearest as the eye and
// the PSNR measure it (in sRGB). The filters are stb_image_resize's, but
// for the Kaiser-windowed sinc, which it lacks and which is ours; the
// kernels and conversions use plain arithmetic only, so every machine gets
// the same bytes.
//
// Pictures are packed pixel buffers of a document's form (vq/pixelformat.h),
// rows in buffer order. Functions that allocate throw std::bad_alloc when
// memory runs out, and leave their outputs unwritten.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/afx.h"

// A side a texture may have: 1, 2, 4 ... 1024.
bool IsTextureSide(long long nSide);

// The largest picture that is taken in to be resized: its float form is
// 12 or 16 bytes a pixel.
constexpr long long RESIZE_SIDE_LIMIT = 16384;
constexpr long long RESIZE_PIXEL_LIMIT = 1LL << 25;
// Whether a picture of these sides can be resized (a texture's sides included).
bool IsResizableSize(long long nWidth, long long nHeight);

// How a picture of other sides is made a texture's: each side to the nearest
// power of two (nearest by ratio), the next larger or the next smaller, at
// most 1024; or an exact size.
enum RESIZERULE {
    RESIZE_NONE,
    RESIZE_NEAREST,
    RESIZE_UP,
    RESIZE_DOWN,
    RESIZE_EXACT,
};
struct RESIZECHOICE {
    int nRule = RESIZE_NONE;
    UINT nWidth = 0, nHeight = 0;  // RESIZE_EXACT: texture sides
};
// "nearest", "up", "down" or "WxH" with sides of a texture; false for anything else.
bool ParseResizeChoice(const std::string& strText, RESIZECHOICE* pChoice);
// The sides the rule gives a picture of nWidth x nHeight (its own with RESIZE_NONE).
void ResizedSides(const RESIZECHOICE& choice, UINT nWidth, UINT nHeight, UINT* pnWidth,
                  UINT* pnHeight);

// Resamples a picture of nFormat to nNewWidth x nNewHeight into pOut, which
// holds that many pixels of the format: Mitchell along a side that shrinks,
// Catmull-Rom along one that grows or stays (which leaves it as it is),
// edges clamped. An RGB 1555 pixel is opaque where at least half of what
// it is made of was.
void ResizePixels(int nFormat, const void* pPixels, UINT nWidth, UINT nHeight, void* pOut,
                  UINT nNewWidth, UINT nNewHeight);

// How the levels of a mip chain are made from the level above.
enum MIPFILTER {
    MIPFILTER_BOX,     // the 2x2 mean of the stored values, truncated (compress/reduce.h)
    MIPFILTER_LINEAR,  // the mean in linear light of the area a texel covers
    MIPFILTER_CUBIC,   // a windowed cubic (Catmull-Rom) in linear light: sharper
    MIPFILTER_KAISER,  // a Kaiser-windowed sinc in linear light: sharper still
};
constexpr int MIPFILTER_COUNT = 4;
// "box", "linear", "cubic", "kaiser"; the converter's --mip-filter takes these names.
const char* MipFilterKeyword(int nFilter);
// The filter of a keyword; -1 for none.
int MipFilterOfKeyword(const std::string& strKeyword);

// A level in linear light, as the filtered chain carries it from level to
// level without rounding: 3 floats a pixel, or 4 (alpha last) for RGB 1555.
struct LINEARLEVEL {
    UINT nWidth = 0, nHeight = 0;
    int nChannels = 3;
    std::vector<float> samples;
    // The share of opaque pixels of the stored level it came from, which
    // the levels made from it keep.
    double dCoverage = 1.0;
};
// The picture of nFormat in linear light.
LINEARLEVEL ToLinearLevel(int nFormat, const void* pPixels, UINT nWidth, UINT nHeight);
// The next level of a chain, nNewWidth x nNewHeight (a side of 2 may stay),
// filtered with nFilter (MIPFILTER_LINEAR, MIPFILTER_CUBIC or
// MIPFILTER_KAISER); edges wrap for a tiling texture, else they are clamped.
LINEARLEVEL FilterLevel(const LINEARLEVEL& level, UINT nNewWidth, UINT nNewHeight, int nFilter,
                        bool bWrap);
// The level stored in nFormat into pOut: each colour the nearest the format
// holds; for RGB 1555 the opaque pixels those of most alpha, as many as
// keep the level's coverage.
void StoreLinearLevel(const LINEARLEVEL& level, int nFormat, void* pOut);

// The Kaiser filter's kernel for halving a side: the weight of each of the
// KAISER_TAPS input pixels on either side of an output pixel, nearest
// first (their centres lie 0.5, 1.5, ... input pixels from its centre):
// sinc(d / 2) under a Kaiser window of KAISER_BETA reaching KAISER_TAPS
// input pixels (three texels of the level made), the weights summing to 1.
constexpr int KAISER_TAPS = 6;
constexpr double KAISER_BETA = 4.0;
const double* KaiserWeights();
// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x);

// sRGB (0..1) in linear light, to double precision, by plain arithmetic.
double SrgbToLinear(double dValue);
