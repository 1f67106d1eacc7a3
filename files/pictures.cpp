#include "files/pictures.h"

#include "files/imagefiles.h"
#include "files/png.h"
#include "platform/core/cstring.h"
#include "platform/core/ui.h"

READRESULT ReadPictureFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType) {
    READRESULT result;
    const DWORD dwFileSize = GetFileSize(hFile);
    if (dwFileSize == INVALID_FILE_SIZE) {
        result.nStatus = READ_NO_SIZE;
        return result;
    }
    switch (nType) {
        case FILETYPE_PNG:
            return ReadPngFile(doc, hFile, dwFileSize);
        case FILETYPE_JPEG:
            return ReadJpegFile(doc, hFile, dwFileSize);
        case FILETYPE_WEBP:
            return ReadWebpFile(doc, hFile, dwFileSize);
        case FILETYPE_GIF:
            return ReadGifFile(doc, hFile, dwFileSize);
        default:
            return ReadDocumentFromFile(doc, hFile, nType);
    }
}

READRESULT ReadPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType) {
    READRESULT result;
    if (nType == FILETYPE_NONE) {
        result.nStatus = READ_UNKNOWN_NAME;
        return result;
    }
    HANDLE hFile = OpenFileForRead(pszPath);
    if (hFile == INVALID_HANDLE_VALUE) {
        result.nStatus = READ_NOT_OPENED;
        return result;
    }
    result = ReadPictureFile(doc, hFile, nType);
    CloseHandle(hFile);
    return result;
}

BOOL OpenPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType,
                         READRESULT* pResult) {
    if (!doc.CDocument::OnOpenDocument(pszPath)) return FALSE;
    const READRESULT result = ReadPictureDocument(doc, pszPath, nType);
    if (pResult) *pResult = result;
    if (result.Ok()) return TRUE;
    CString strName = pszPath;
    strName.MakeLower();
    const CString strMessage = ReadStatusMessage(result, strName);
    if (!strMessage.IsEmpty()) AfxMessageBox(strMessage);
    return FALSE;
}
