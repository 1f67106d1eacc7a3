#pragma once
// The levels of a mip chain beyond the default: made by a filter in linear
// light (compress/resample.h) instead of the 2x2 box, and levels the user
// made by hand standing in for those the chain would make. The same
// options give the same levels wherever they are made: for the compressor,
// and again for the figures that compare a texture with its source.
//
// A hand-made level replaces level K and is the level the ones below it
// are made from. With the box filter each further level is the box of the
// stored level above; with a filter each is filtered from the nearest level
// above that is the picture or hand-made, carried in linear light without
// rounding from level to level.
//
// How the levels share the codebook (what each weighs, which are exact) goes
// with them to the design, for a chain only.

#include <string>
#include <vector>

#include "compress/resample.h"
#include "vq/levels.h"

class CPelmorDoc;
class CVQCompressor;

// A picture the user gives for one level: its own pixel form, which the
// chain's form is made from.
struct GIVENLEVEL {
    int nLevel = 0;
    int nFormat = 0;
    UINT nWidth = 0, nHeight = 0;
    std::vector<BYTE> pixels;
};

struct CHAINOPTIONS {
    int nFilter = MIPFILTER_BOX;
    bool bWrap = false;  // the texture tiles: filters wrap around its edges
    std::vector<GIVENLEVEL> levels;
    VQLEVELOPTIONS sharing;  // how the levels share the codebook (vq/levels.h)
    // Options that make the chain PushLevels makes (whatever the sharing).
    bool IsDefault() const { return nFilter == MIPFILTER_BOX && levels.empty(); }
};

// A level of a chain as it is pushed: its sides and its pixels in the
// chain's form.
struct CHAINLEVEL {
    UINT nWidth = 0, nHeight = 0;
    std::vector<BYTE> pixels;
};

// Levels 1 to nLevels - 1 of the chain of a picture of nFormat (level 0).
// Given levels of other sides than their level's, or past the chain, are
// not used (CheckGivenLevel says so first).
std::vector<CHAINLEVEL> MakeChainLevels(const CHAINOPTIONS& options, int nFormat, UINT nWidth,
                                        UINT nHeight, const void* pPixels, int nLevels);

// As PushLevels (compress/reduce.h), with the levels the options make.
void PushLevels(CVQCompressor& vq, int nPixelFormat, UINT nWidth, UINT nHeight, const void* pPixels,
                int nLevels, const CHAINOPTIONS& options);

// nCount pixels of nFrom in the form nTo: colours widened as every writer
// widens them, or cut to fewer bits as the PNG reader cuts them; a chain
// of 24 bits or RGB 565 has no transparency, so every pixel is opaque there.
void ConvertPixels(int nFrom, const void* pIn, std::size_t nCount, int nTo, void* pOut);

// Adds the bitmap document level, read from pszFile, as hand-made level
// nLevel of the chain of source (CheckGivenLevel first); false with the
// message in *pstrError.
bool AddGivenLevel(CHAINOPTIONS* pChain, int nLevel, const char* pszFile, const CPelmorDoc& level,
                   const CPelmorDoc& source, std::string* pstrError);

// The message for a level file of a kind that holds no picture to take.
std::string GivenLevelKindMessage(int nLevel, const char* pszFile);

// Whether pszFile, of nWidth x nHeight, can be level nLevel of the chain of
// a picture of nPictureWidth x nPictureHeight; else false with the message
// in *pstrError.
bool CheckGivenLevel(int nLevel, const char* pszFile, UINT nWidth, UINT nHeight, UINT nPictureWidth,
                     UINT nPictureHeight, std::string* pstrError);
