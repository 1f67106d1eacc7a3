#pragma once
// PNG pictures on libspng: both programs read them, the converter writes
// them too (the application's Save stays with BMP and texture files).
//
// Reading takes every PNG colour type and bit depth, interlaced or not, with
// the sides a bitmap may have (1, 2, 4 ... 1024, or any a resize takes while
// one may follow: files/readstatus.h) and the bitmap reader's
// messages for them. A picture with no transparency (after tRNS) becomes a
// 24-bit bitmap document, exactly as the equivalent 24-bit BMP opens; one
// with transparency becomes an RGB 1555 document, opaque where alpha is at
// least 128, its colours cut to 5 bits. 16-bit samples are rounded to 8
// bits. A damaged file gives one status (one message) and no document.
//
// Writing stores a texture's decoded picture as an 8-bit RGB PNG with the
// colours of the 24-bit bitmap writer, through the same safe save as every
// other output.

#include <cstddef>

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "files/savestatus.h"
#include "platform/core/file.h"

// Which decoder reads the commonest PNGs: the faster one of this program's
// own (which leaves the others to libspng), or libspng alone, for tests
// that hold the two to the same pixels.
enum PNGDECODER { PNG_DECODER_FASTEST, PNG_DECODER_LIBRARY };
// Reads a file of dwFileSize bytes open for reading as a PNG into the new
// document doc, telling nobody (files/pictures.h reads files of every kind).
READRESULT ReadPngFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize,
                       PNGDECODER nDecoder = PNG_DECODER_FASTEST,
                       const READCHOICES& choices = READCHOICES());
// Writes the texture document doc's picture into file (already created)
// and commits it; on failure the file is dropped (SAVE_PNG).
SAVERESULT WritePngFile(const CPelmorDoc& doc, CSafeSaveFile& file);
// The same at pszPathName, through CreateSaveFile (files/imagefiles.h).
SAVERESULT SavePngFile(const CPelmorDoc& doc, const char* pszPathName);
