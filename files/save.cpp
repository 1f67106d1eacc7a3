// Saving a texture document: what it must hold for each kind, the file
// made at the path, and the writer of the kind.
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "platform/core/file.h"

namespace {

// A texture file needs the texture alone; a bitmap its picture too, a PNG
// its picture.
bool HoldsWhatIsWritten(const CPelmorDoc& doc, FILETYPE nType) {
    if (doc.GetDocKind() != DOC_TEXTURE) return false;
    if (nType == FILETYPE_PNG) return doc.GetBits() != nullptr;
    return doc.m_pIndexMap && (nType != FILETYPE_BMP || doc.GetBits());
}

}  // namespace

SAVERESULT CreateSaveFile(const CPelmorDoc& doc, const char* pszPathName, FILETYPE nType,
                          CSafeSaveFile& file) {
    SAVERESULT result;
    result.strPath = pszPathName;
    if (!HoldsWhatIsWritten(doc, nType)) {
        result.nStatus = SAVE_NOT_CREATED;
        return result;
    }
    // Everything goes to a new file beside the path first, so a save that
    // fails or is abandoned leaves an older file of that name intact.
    if (!file.Create(pszPathName)) return SaveFailure(SAVE_NOT_CREATED, file);
    return result;
}

SAVERESULT SaveDocumentFile(CPelmorDoc& doc, const char* pszPathName, FILETYPE nType,
                            const SAVECHOICES& choices) {
    CSafeSaveFile file;
    const SAVERESULT created = CreateSaveFile(doc, pszPathName, nType, file);
    if (!created.Ok()) return created;
    if (nType != FILETYPE_BMP) return WriteTextureFile(doc, file);
    UINT nBits = choices.nBitmapBits;
    if (nBits == 0 && !(choices.pfnAskBits && choices.pfnAskBits(&nBits))) {
        file.Abandon();
        SAVERESULT result;
        result.nStatus = SAVE_CANCELLED;
        result.strPath = pszPathName;
        return result;
    }
    return WriteBitmapFile(doc, file, nBits);
}
