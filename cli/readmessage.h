#pragma once
// Opening an input as the application reads it, with the converter's own words
// where they help more than the application's: the picture's size against
// the rule on sides, and a file whose bytes are of a kind it does not read
// is named as what it is. Other failures keep the application's texts.

#include <cstddef>
#include <string>

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "platform/core/file.h"

// What the converter's messages say it reads.
extern const char KINDS_READ[];

// Opens pszPath (its kind nType, PictureTypeOfFile's) into the new document doc
// as choices say; false with its one message in *pstrError (empty when
// there is nothing to tell). *pnSoftAlpha: the pixels whose soft alpha was
// cut (READRESULT::nSoftAlpha).
bool OpenInput(CPelmorDoc& doc, const char* pszPath, FILETYPE nType, const READCHOICES& choices,
               size_t* pnSoftAlpha, std::string* pstrError);
// The same from a file open for reading that has no path of its own
// (standard input), its kind nType from its first bytes, pszName naming it.
bool OpenInputFromFile(CPelmorDoc& doc, HANDLE hFile, const char* pszName, FILETYPE nType,
                       const READCHOICES& choices, size_t* pnSoftAlpha, std::string* pstrError);
// The converter's message for a failed read of the file pszName, of kind
// nType as it was read and nHeld by its first bytes, with bAnySides as it
// was read.
CString ConvertReadMessage(const READRESULT& result, const char* pszName, FILETYPE nType,
                           FILEKIND nHeld, bool bAnySides);
