#pragma once
// The file-kind branches of CPelmorDoc's open and save. Readers take a file
// opened for reading and its size, read nothing outside what they allocate
// and, on any failure, return what went wrong (files/readstatus.h) and leave
// the document for the caller to discard; the caller tells the user. A
// texture's sides must be even and not 0 and its level-0 map must lie
// inside the file; sides larger than this program makes are taken when the
// file holds their map. Writers fill a temporary file and commit it over the
// path only when all of it is written; on failure the path keeps what it
// held and the document is as it was.

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "files/vqtlayout.h"
#include "platform/core/file.h"

// Reads the file at pszPathName into the new document doc as its name's kind
// (.bmp, .vqt or .tga), as the document's own open does after the
// framework's step, and says how it went without telling the user.
READRESULT ReadDocumentFile(CPelmorDoc& doc, const char* pszPathName,
                            const READCHOICES& choices = READCHOICES());
// The application's choices: "Open Bitmap As" asks the form of a 16-bit
// bitmap, the file's own offered first.
READCHOICES AskingChoices();
// Shows a failed save's message: pszText, the path given to the save and,
// when the system gave one, its reason ("Error while trying to create file
// /x/y.vqt: Permission denied").
void ShowSaveMessage(const char* pszText, const CSafeSaveFile& file);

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

// Each writes the whole file into pFile (already created) and commits it.
BOOL WriteTextureFile(CPelmorDoc& doc, CSafeSaveFile& file);
BOOL WriteBitmapFile(CPelmorDoc& doc, CSafeSaveFile& file);
