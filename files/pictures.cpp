#include "files/pictures.h"

#include "files/imagefiles.h"
#include "files/png.h"

READRESULT ReadPictureFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType,
                           const READCHOICES& choices) {
    READRESULT result;
    const DWORD dwFileSize = GetFileSize(hFile);
    if (dwFileSize == INVALID_FILE_SIZE) {
        result.nStatus = READ_NO_SIZE;
        return result;
    }
    switch (nType) {
        case FILETYPE_PNG:
            return ReadPngFile(doc, hFile, dwFileSize, PNG_DECODER_FASTEST, choices);
        case FILETYPE_JPEG:
            return ReadJpegFile(doc, hFile, dwFileSize, choices);
        case FILETYPE_WEBP:
            return ReadWebpFile(doc, hFile, dwFileSize, choices);
        case FILETYPE_GIF:
            return ReadGifFile(doc, hFile, dwFileSize, choices);
        default:
            return ReadDocumentFromFile(doc, hFile, nType, choices);
    }
}

READRESULT ReadPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType,
                               const READCHOICES& choices) {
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
    result = ReadPictureFile(doc, hFile, nType, choices);
    CloseHandle(hFile);
    return result;
}
