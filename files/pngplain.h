#pragma once
// The PNG reader's own path for the commonest PNG, 8-bit RGB or RGBA, not
// interlaced, without tRNS: its image data gathered in one pass, inflated
// by libdeflate in one call and unfiltered row by row straight into the
// picture, twice as fast as libspng's scanline path and with no memory but
// the picture's. Anything unusual (a
// chunk out of place, a checksum that does not match, data cut short or
// left over) is left to libspng, which gives the message; the chunks
// before the pixels have been checked by libspng already. Chunks after the
// pixels must be whole and checked, up to IEND; what ancillary ones say is
// not read.

#include <cstddef>

#include "files/picture.h"

// Decodes the picture of nChannels (3 or 4) from the file's bytes into
// picture (allocated for its sides with a byte a row to spare), an RGB one opaque with the
// document's filler in its fourth bytes; false leaves the file to libspng. The image data is moved
// about in the bytes: they are no longer the file's.
bool DecodePlainPng(BYTE* pFile, std::size_t nFile, UINT nChannels, CBgraPicture& picture);
