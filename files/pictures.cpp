/*
 * Sends an open file to the reader for its type and passes that reader's result back unchanged,
 * whether it works from the handle or from the whole file in memory.
 */
#include "files/pictures.h"

#include "files/imagefiles.h"
#include "files/picture.h"
#include "files/png.h"

READRESULT ReadPictureFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType,
                           const READCHOICES& choices) {
    const auto decode = nType == FILETYPE_JPEG   ? DecodeJpegPicture
                        : nType == FILETYPE_WEBP ? DecodeWebpPicture
                        : nType == FILETYPE_GIF  ? DecodeGifPicture
                                                 : nullptr;
    // A null decode means PNG or a type for the engine's own readers, which answer
    // READ_UNKNOWN_NAME for one they don't know.
    if (!decode && nType != FILETYPE_PNG) return ReadDocumentFromFile(doc, hFile, nType, choices);
    READRESULT result;
    const DWORD dwFileSize = ReadableFileSize(hFile, &result);
    if (dwFileSize == INVALID_FILE_SIZE) return result;
    if (!decode) return ReadPngFile(doc, hFile, dwFileSize, PNG_DECODER_FASTEST, choices);
    // The decoders take the whole file at once.
    HEAPBUFFER pFile = ReadFileBytes(hFile, dwFileSize, FileKindOfType(nType), &result);
    if (!pFile) return result;
    // pFile is freed only after decode returns, so the decoder can read from it throughout.
    return decode(doc, pFile.get(), dwFileSize, choices);
}

READRESULT ReadPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType,
                               const READCHOICES& choices) {
    READRESULT result;
    // Tested before opening, so an unknown type is reported as such even when the file doesn't
    // exist.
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
