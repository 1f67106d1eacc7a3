#pragma once
// What the readers found wrong with a file, for their caller to tell: the
// readers show no message of their own and ask nothing themselves; what
// they need to know comes in as READCHOICES. ReadStatusMessage gives the
// application's text for each status; the converter says some of them in
// its own words. FileKindOfContents names what a file is by its first bytes,
// whatever its name says, and PictureTypeOfFile decides how both programs
// read a file: as its bytes show, else as its name says.

#include <cstddef>
#include <functional>
#include <string>

#include "document/pelmordoc.h"
#include "platform/core/afx.h"
#include "platform/core/cstring.h"

enum FILEKIND {
    FILEKIND_UNKNOWN,
    FILEKIND_BMP,
    FILEKIND_PNG,
    FILEKIND_VQT,
    FILEKIND_JPEG,
    FILEKIND_GIF,
    FILEKIND_TIFF,
    FILEKIND_WEBP,
    FILEKIND_TGA,  // no signature: a header no other kind could begin with
};

enum READSTATUS {
    READ_OK,
    READ_CANCELLED,         // the user cancelled a question: nothing to tell
    READ_UNKNOWN_NAME,      // the name is of no kind the reader takes: nothing to tell
    READ_NOT_OPENED,        // the file cannot be opened for reading
    READ_NO_SIZE,           // its size cannot be had
    READ_NO_MEMORY,         // no memory for the picture's data
    READ_SIDES,             // sides not powers of two from 1 to 1024 (nWidth, nHeight)
    READ_BMP_FILE_HEADER,   // the 14-byte file header is cut short
    READ_BMP_SIGNATURE,     // the file does not begin with "BM"
    READ_BMP_INFO_HEADER,   // the info header is cut short
    READ_BMP_HEADER_SIZE,   // an info header of a size no BMP has (nValue)
    READ_BMP_DEPTH,         // bits per pixel other than 1, 4, 8, 16, 24 or 32 (nValue)
    READ_BMP_COMPRESSION,   // a method not read, or not of the file's depth (nValue)
    READ_BMP_PIXEL_OFFSET,  // the pixels would begin inside the headers (nValue)
    READ_BMP_MASKS,         // colour masks that are zero, overlap or are not one run (masks)
    READ_BMP_PIXELS,        // the pixel data is cut short or lies past the end
    READ_BMP_PALETTE,       // a pixel names a colour past the palette (nValue: its length)
    READ_BMP_RUNS,          // run-length data that goes past the picture
    READ_VQT_HEADER,        // the 20-byte texture header is cut short
    READ_VQT_CODEBOOK,      // the codebook is cut short
    READ_VQT_INDEX_MAP,     // bad sides, or the level-0 map is cut short
    READ_VQT_TOO_LARGE,     // sides past what a texture may have (nWidth, nHeight, nValue)
    READ_VQT_NO_PICTURE,    // no memory to decode the picture
    READ_PICTURE_DAMAGED,   // a picture decoder's error (nKind, nValue, strDetail)
};

struct READRESULT {
    READSTATUS nStatus = READ_OK;
    long long nWidth = 0;  // the picture's sides as the file gives them
    long long nHeight = 0;
    unsigned nValue = 0;  // the bit count, compression, header size, offset, limit or error
    DWORD masks[4] = {};  // red, green, blue, alpha, for READ_BMP_MASKS
    FILEKIND nKind = FILEKIND_UNKNOWN;  // the picture's kind, for READ_PICTURE_DAMAGED
    std::string strDetail;              // the decoder's own words, for READ_PICTURE_DAMAGED
    // On success: the pixels whose alpha lay strictly between 0 and 255,
    // which the cut at 128 made all or nothing.
    std::size_t nSoftAlpha = 0;
    bool Ok() const { return nStatus == READ_OK; }
};

// How a 16-bit bitmap's pixels are taken: as its colour masks say (with
// none, as its compression says: RGB 1555 for a plain file, RGB 565 for bit
// fields), as RGB 565, as RGB 1555, or as the caller's question answers.
enum BITMAPFORM { BITMAPFORM_AUTO, BITMAPFORM_565, BITMAPFORM_1555, BITMAPFORM_ASK };

// What a reader is told rather than asks.
struct READCHOICES {
    BITMAPFORM nForm16 = BITMAPFORM_AUTO;
    // With BITMAPFORM_ASK, asked once the whole file has been read, with
    // the form BITMAPFORM_AUTO would take (PF_RGB565 or PF_RGB1555) in
    // *pnFormat: true with the form chosen there, false when the user
    // cancelled (READ_CANCELLED).
    std::function<bool(int* pnFormat)> pfnAskForm;
    // Pictures of any sides a resize takes are read (compress/resample.h),
    // for a caller that fits them; else only a texture's.
    bool bAnySides = false;
};

// The sides a reader takes: a texture's (1, 2, 4 ... 1024), or, with
// bAnySides, any that a resize takes; others are READ_SIDES.
bool AreReadableSides(long long nWidth, long long nHeight, bool bAnySides);

// What both programs say of a picture whose soft alpha was cut:
// "alpha cut at 128 in 12 pixels that were partly transparent".
CString SoftAlphaWarning(std::size_t nSoftAlpha);

// The application's message for a failed read of the file pszName (as the
// application names it); empty for READ_OK, READ_CANCELLED and READ_UNKNOWN_NAME.
CString ReadStatusMessage(const READRESULT& result, const char* pszName);

// How many first bytes show a file's kind.
constexpr std::size_t FILEKIND_HEAD_BYTES = 18;
// The kind the first bytes of pBytes show ("BM", the PNG signature, "0tqv",
// a TGA header ...); FILEKIND_UNKNOWN when they show none. A texture of
// another magic is unknown here.
FILEKIND FileKindOfBytes(const BYTE* pBytes, std::size_t nBytes);
// The same for the first bytes of a file; FILEKIND_UNKNOWN when it cannot be read.
FILEKIND FileKindOfContents(const char* pszPath);
// The kinds this program reads, between what a name says and what bytes show.
FILETYPE FileTypeOfKind(FILEKIND nKind);
FILEKIND FileKindOfType(FILETYPE nType);
// How a file is read: as the kind its first bytes show when this program
// reads that kind, else as its name says (FILETYPE_NONE: neither says one).
FILETYPE PictureTypeOfFile(const char* pszPath);
// "a bitmap", "a PNG picture", "a VQ texture", "a JPEG picture", ...
const char* FileKindDescription(FILEKIND nKind);
