#pragma once
// Every kind of file both programs read, and the one place that reads a
// file as the kind it is: BMP, TGA and textures by the engine's own readers,
// PNG on libspng, JPEG on libjpeg-turbo, WebP on libwebp and GIF (its first
// frame) on giflib. A file is read as the kind its first bytes show, else
// as its name says (PictureTypeOfFile). Each picture becomes the document
// of files/picture.h; each reader checks the sides before it allocates,
// refuses what it cannot read with one status, and leaves the document for
// the caller to discard.

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "platform/core/file.h"

// The decoders of the library kinds, from the dwFileSize bytes of a whole
// file held in memory.
READRESULT DecodeJpegPicture(CPelmorDoc& doc, const BYTE* pFile, DWORD dwFileSize,
                             const READCHOICES& choices);
READRESULT DecodeWebpPicture(CPelmorDoc& doc, const BYTE* pFile, DWORD dwFileSize,
                             const READCHOICES& choices);
READRESULT DecodeGifPicture(CPelmorDoc& doc, const BYTE* pFile, DWORD dwFileSize,
                            const READCHOICES& choices);

// Reads a file open for reading as nType into the new document doc.
READRESULT ReadPictureFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType,
                           const READCHOICES& choices = READCHOICES());
// Opens pszPath and reads it as nType into the new document doc.
READRESULT ReadPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType,
                               const READCHOICES& choices = READCHOICES());
