// Saving a document as the application does: the depth of bitmap saves
// asked once per run, the writer's status told.
#include "docops/dialogs.h"
#include "docops/operations.h"
#include "document/globals.h"
#include "files/imagefiles.h"
#include "files/png.h"
#include "platform/core/ui.h"

namespace {

// Asks the depth on the first bitmap save of the run and keeps it for the
// rest. false: the user abandoned this save (the depth may be chosen all
// the same).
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

// Shows a failed save's message; nothing for one that went well or was abandoned.
void Tell(const SAVERESULT& result) {
    const CString strMessage = SaveStatusMessage(result);
    if (!strMessage.IsEmpty()) AfxMessageBox(strMessage);
}

}  // namespace

BOOL CPelmorDoc::OnSaveDocument(const char* pszPathName) {
    SAVECHOICES choices;
    choices.nBitmapBits = 0;
    choices.pfnAskBits = AskSaveDepth;
    const SAVERESULT result = SaveDocumentFile(
        *this, pszPathName, g_bSaveAsBitmap ? FILETYPE_BMP : FILETYPE_VQT, choices);
    Tell(result);
    if (!result.Ok()) return FALSE;
    // A bitmap holds the picture but not the texture itself: it stays modified.
    if (!g_bSaveAsBitmap) SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL SavePngDocument(const CPelmorDoc& doc, const char* pszPathName) {
    const SAVERESULT result = SavePngFile(doc, pszPathName);
    Tell(result);
    return result.Ok();
}
