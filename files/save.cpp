// Saving a texture document: what it must hold for each kind, the file
// made at the path, and the writer of the kind.
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "files/dialogs.h"
#include "files/imagefiles.h"
#include "platform/core/file.h"
#include "platform/core/ui.h"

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

bool AskSaveDepth(UINT* pnBits) {
    if (!g_bDepthChosen) {
        CSaveDepthDlg dlg;
        if (dlg.DoModal() != IDOK) return false;
        g_bDepthChosen = TRUE;
        if (dlg.m_nSaveDepth == 1) g_bSave24Bit = TRUE;
        if (dlg.m_nSaveDepth == 0) {
            if (AfxMessageBox("Some program can not read a 16-bit pixel format. Save?", MB_YESNO) !=
                IDYES) {
                return false;
            }
            g_bSave24Bit = FALSE;
        }
    }
    *pnBits = g_bSave24Bit ? 24 : 16;
    return true;
}

void ShowSaveMessage(const SAVERESULT& result) {
    const CString strMessage = SaveStatusMessage(result);
    if (!strMessage.IsEmpty()) AfxMessageBox(strMessage);
}

BOOL CPelmorDoc::OnSaveDocument(const char* pszPathName) {
    SAVECHOICES choices;
    choices.nBitmapBits = 0;
    choices.pfnAskBits = AskSaveDepth;
    const SAVERESULT result = SaveDocumentFile(
        *this, pszPathName, g_bSaveAsBitmap ? FILETYPE_BMP : FILETYPE_VQT, choices);
    ShowSaveMessage(result);
    if (!result.Ok()) return FALSE;
    // A bitmap holds the picture but not the texture itself: it stays modified.
    if (!g_bSaveAsBitmap) SetModifiedFlag(FALSE);
    return TRUE;
}
