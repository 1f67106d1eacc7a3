// Reading a document's file: the steps shared by every kind the engine reads, then the branch.
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "files/picture.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"

namespace {

// Closes the file on every way out of the open.
class CReadHandle {
public:
    explicit CReadHandle(HANDLE hFile) : m_hFile(hFile) {}
    ~CReadHandle() {
        if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    }
    CReadHandle(const CReadHandle&) = delete;
    CReadHandle& operator=(const CReadHandle&) = delete;
    HANDLE Get() const { return m_hFile; }

private:
    HANDLE m_hFile;
};

}  // namespace

READRESULT ReadDocumentFile(CPelmorDoc& doc, const char* pszPathName, const READCHOICES& choices) {
    // The name decides the kind. The caller's own spelling opens the file,
    // since this file system tells case apart.
    const FILETYPE nType = FileTypeOfName(pszPathName);
    if (nType == FILETYPE_BMP || nType == FILETYPE_TGA) {
        doc.m_nDocKind = DOC_BITMAP;
    } else if (nType == FILETYPE_VQT) {
        doc.m_nDocKind = DOC_TEXTURE;
    }
    CReadHandle file(OpenFileForRead(pszPathName));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        READRESULT result;
        result.nStatus = READ_NOT_OPENED;
        return result;
    }
    return ReadDocumentFromFile(doc, file.Get(), nType, choices);
}

READRESULT ReadDocumentFromFile(CPelmorDoc& doc, HANDLE hFile, FILETYPE nType,
                                const READCHOICES& choices) {
    READRESULT result;
    const DWORD dwFileSize = ReadableFileSize(hFile, &result);
    if (dwFileSize == INVALID_FILE_SIZE) return result;
    if (nType == FILETYPE_BMP) {
        doc.m_nDocKind = DOC_BITMAP;
        return ReadBitmapFile(doc, hFile, dwFileSize, choices);
    }
    if (nType == FILETYPE_VQT) {
        doc.m_nDocKind = DOC_TEXTURE;
        return ReadTextureFile(doc, hFile, dwFileSize);
    }
    if (nType == FILETYPE_TGA) {
        doc.m_nDocKind = DOC_BITMAP;
        return ReadTgaFile(doc, hFile, dwFileSize, choices);
    }
    result.nStatus = READ_UNKNOWN_NAME;
    return result;
}
