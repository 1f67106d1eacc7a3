// Opening a document as the application does: the framework's step, the
// reader with "Open Bitmap As" to ask, the reader's status told.
#include "docops/dialogs.h"
#include "docops/operations.h"
#include "files/imagefiles.h"
#include "files/pictures.h"
#include "platform/core/cstring.h"
#include "platform/core/ui.h"

namespace {

// The application's choices: "Open Bitmap As" asks the form of a 16-bit
// bitmap, the file's own offered first.
READCHOICES AskingChoices(bool bAnySides) {
    READCHOICES choices;
    choices.nForm16 = BITMAPFORM_ASK;
    choices.pfnAskForm = [](int* pnFormat) {
        CBitmapTypeDlg dlg;
        dlg.m_nBitmapType = *pnFormat;
        if (dlg.DoModal() != IDOK) return false;
        *pnFormat = dlg.m_nBitmapType == PF_RGB1555 ? PF_RGB1555 : PF_RGB565;
        return true;
    };
    choices.bAnySides = bAnySides;
    return choices;
}

// TRUE for a read that went well; else shows its message, the path
// lower-cased as it names the file, and gives FALSE.
BOOL Told(const READRESULT& result, const char* pszPathName) {
    if (result.Ok()) return TRUE;
    CString strName = pszPathName;
    strName.MakeLower();
    const CString strMessage = ReadStatusMessage(result, strName);
    if (!strMessage.IsEmpty()) AfxMessageBox(strMessage);
    return FALSE;
}

}  // namespace

BOOL CPelmorDoc::OnOpenDocument(const char* pszPathName) {
    if (!CDocument::OnOpenDocument(pszPathName)) return FALSE;
    return Told(ReadDocumentFile(*this, pszPathName, AskingChoices(false)), pszPathName);
}

BOOL OpenPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType, READRESULT* pResult,
                         bool bAnySides) {
    if (!doc.CDocument::OnOpenDocument(pszPath)) return FALSE;
    const READRESULT result = ReadPictureDocument(doc, pszPath, nType, AskingChoices(bAnySides));
    if (pResult) *pResult = result;
    return Told(result, pszPath);
}
