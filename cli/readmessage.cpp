#include "cli/readmessage.h"

#include "compress/resize.h"
#include "files/imagefiles.h"
#include "files/pictures.h"

const char KINDS_READ[] =
    "pelmor-convert reads BMP, PNG, JPEG, WebP, GIF and TGA pictures and VQ textures";

namespace {

// Failures that say something of what the file holds: not a cancel, a
// file that could not be had, or memory running short.
bool IsAboutTheBytes(READSTATUS nStatus) {
    return nStatus != READ_CANCELLED && nStatus != READ_NOT_OPENED && nStatus != READ_NO_SIZE &&
           nStatus != READ_NO_MEMORY && nStatus != READ_VQT_NO_PICTURE;
}

// The converter's message for a failed read into *pstrError; true for a read that went well.
bool Told(const READRESULT& result, const char* pszName, FILETYPE nType, FILEKIND nHeld,
          bool bAnySides, std::string* pstrError) {
    if (result.Ok()) return true;
    *pstrError = ConvertReadMessage(result, pszName, nType, nHeld, bAnySides).str();
    return false;
}

}  // namespace

CString ConvertReadMessage(const READRESULT& result, const char* pszName, FILETYPE nType,
                           FILEKIND nHeld, bool bAnySides) {
    CString strMessage;
    const FILEKIND nNamed = FileKindOfType(nType);
    // Kinds this program reads are read as what their bytes show: a file
    // held to its name shows a kind it does not read.
    if (nHeld != FILEKIND_UNKNOWN && nHeld != nNamed) {
        strMessage.Format("the file is %s, not %s as its name says; %s", FileKindDescription(nHeld),
                          FileKindDescription(nNamed), KINDS_READ);
        return strMessage;
    }
    if (result.nStatus == READ_SIDES) {
        if (result.nHeight < 0) {
            strMessage.Format(
                "%lld x %lld pixels, stored top-down; only bitmaps stored bottom-up can be read",
                result.nWidth, -result.nHeight);
        } else if (bAnySides) {
            strMessage.Format(
                "%lld x %lld pixels, too large to resize: at most %lld pixels a side and %lld in "
                "all",
                result.nWidth, result.nHeight, RESIZE_SIDE_LIMIT, RESIZE_PIXEL_LIMIT);
        } else {
            strMessage.Format("%lld x %lld pixels; %s (--resize makes them so)", result.nWidth,
                              result.nHeight, TEXTURE_SIDES_RULE);
        }
        return strMessage;
    }
    // The application's words, with the name lower-cased as it names files.
    CString strName = pszName;
    strName.MakeLower();
    return ReadStatusMessage(result, strName);
}

bool OpenInput(CPelmorDoc& doc, const char* pszPath, FILETYPE nType, const READCHOICES& choices,
               size_t* pnSoftAlpha, std::string* pstrError) {
    // The framework's own step first, with its own message for a file that
    // cannot be opened at all.
    CString strCannot;
    if (!CDocument::CanOpenDocumentFile(pszPath, &strCannot)) {
        *pstrError = strCannot.str();
        return false;
    }
    const READRESULT result = ReadPictureDocument(doc, pszPath, nType, choices);
    *pnSoftAlpha = result.nSoftAlpha;
    const FILEKIND nHeld = result.Ok() || !IsAboutTheBytes(result.nStatus)
                               ? FILEKIND_UNKNOWN
                               : FileKindOfContents(pszPath);
    return Told(result, pszPath, nType, nHeld, choices.bAnySides, pstrError);
}

bool OpenInputFromFile(CPelmorDoc& doc, HANDLE hFile, const char* pszName, FILETYPE nType,
                       const READCHOICES& choices, size_t* pnSoftAlpha, std::string* pstrError) {
    // Its kind came from its first bytes: they cannot belie it.
    const READRESULT result = ReadPictureFile(doc, hFile, nType, choices);
    *pnSoftAlpha = result.nSoftAlpha;
    return Told(result, pszName, nType, FILEKIND_UNKNOWN, choices.bAnySides, pstrError);
}
