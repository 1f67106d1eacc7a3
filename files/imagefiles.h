#pragma once
// The readers and writers of the kinds the engine reads itself (BMP, TGA,
// texture files) and writes (texture files, BMP). Readers take a file
// opened for reading and its size, read nothing outside what they allocate
// and, on any failure, return what went wrong (files/readstatus.h) and leave
// the document for the caller to discard; the caller tells the user. A
// texture's sides must be even and not 0 and its level-0 map must lie
// inside the file; sides larger than this program makes are taken when the
// file holds their map. Writers fill a temporary file and commit it over the
// path only when all of it is written; on failure the path keeps what it
// held and the document is as it was. Neither says anything to the user:
// each returns a status (files/readstatus.h, files/savestatus.h).

#include <functional>

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "files/savestatus.h"
#include "files/vqtlayout.h"
#include "platform/core/file.h"

// Reads the file at pszPathName into the new document doc as its name's kind
// (.bmp, .vqt or .tga), as the document's own open does after the
// framework's step, and says how it went without telling the user.
READRESULT ReadDocumentFile(CPelmorDoc& doc, const char* pszPathName,
                            const READCHOICES& choices = READCHOICES());

// Reads a file already open for reading as nType (FILETYPE_BMP,
// FILETYPE_VQT or FILETYPE_TGA: the kinds the engine reads itself) into the
// new document doc, as ReadDocumentFile does by path. For what has no path
// of its own (standard input, held in memory).
READRESULT ReadDocumentFromFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType,
                                const READCHOICES& choices = READCHOICES());

// The rest of a .bmp open: file header, info header, masks, pixels; the
// form of a 16-bit file as the choices say.
READRESULT ReadBitmapFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize,
                          const READCHOICES& choices);
// A TGA picture, whole.
READRESULT ReadTgaFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize, const READCHOICES& choices);
// The rest of a .vqt open: header, codebook, level-0 index map, the mip
// chain when the file's description (files/vqtlayout.h) reads one, then the
// decoded picture.
READRESULT ReadTextureFile(CPelmorDoc& doc, HANDLE hFile, DWORD dwFileSize);

// Checks that doc holds what a file of nType needs (a texture; its picture
// too for a bitmap or a PNG) and creates file at pszPathName: SAVE_OK, or
// SAVE_NOT_CREATED (with the system's reason when it gave one).
SAVERESULT CreateSaveFile(const CPelmorDoc& doc, const char* pszPathName, FILETYPE nType,
                          CSafeSaveFile& file);
// Saves doc at pszPathName as a texture file (FILETYPE_VQT) or a bitmap of
// its picture (FILETYPE_BMP, at the depth the choices give), through
// CreateSaveFile and the writer below.
SAVERESULT SaveDocumentFile(CPelmorDoc& doc, const char* pszPathName, FILETYPE nType,
                            const SAVECHOICES& choices);

// The bytes of doc's texture file in order, each part given to put, which
// returns false when it cannot take them: SAVE_OK, or the status of the
// part it refused. Computes the header's flags and reserved word into
// doc.m_header first. For a texture file made in memory as well as on disk.
using TEXTUREPUT = std::function<bool(const void* pBytes, DWORD nBytes)>;
SAVESTATUS PutTextureFile(CPelmorDoc& doc, const TEXTUREPUT& put);

// Each writes the whole file into file (already created) and commits it;
// on failure the file is dropped. The texture writer computes the header's
// flags and reserved word into doc.m_header first.
SAVERESULT WriteTextureFile(CPelmorDoc& doc, CSafeSaveFile& file);
// nBits: 16 (RGB565 with its masks) or 24.
SAVERESULT WriteBitmapFile(const CPelmorDoc& doc, CSafeSaveFile& file, UINT nBits);
