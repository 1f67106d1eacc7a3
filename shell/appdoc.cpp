#include "shell/appdoc.h"

#include <new>

#include "document/globals.h"
#include "files/png.h"
#include "platform/core/ui.h"

CString UnknownKindMessage(const char* pszPathName) {
    CString strMessage;
    strMessage.Format(
        "Pelmor cannot open %s: it opens bitmaps (.bmp), PNG pictures (.png) and VQ "
        "textures (.vqt).",
        pszPathName);
    return strMessage;
}

CAppDoc::~CAppDoc() {
    // Textures made from this bitmap go on comparing with their own copy.
    if (m_pPicture) m_pPicture->Detach();
}

std::shared_ptr<CSourcePicture> CAppDoc::GetSourcePicture() {
    if (!m_pPicture) m_pPicture = std::make_shared<CSourcePicture>(*this);
    return m_pPicture;
}

BOOL CAppDoc::OnNewDocument() {
    CPelmorDoc* pSource = g_pSourceDoc;
    const UINT nQuality = g_nQuality;
    if (!CPelmorDoc::OnNewDocument()) return FALSE;
    try {
        std::shared_ptr<CSourcePicture> pPicture;
        if (auto* pAppSource = dynamic_cast<CAppDoc*>(pSource)) {
            pPicture = pAppSource->GetSourcePicture();
        } else {
            // A source that cannot say when it goes is copied at once.
            pPicture = std::make_shared<CSourcePicture>(*pSource);
            pPicture->Detach();
        }
        m_pOrigin = std::make_unique<CTextureOrigin>(std::move(pPicture), nQuality);
    } catch (const std::bad_alloc&) {
        // The texture stands all the same, only not to be compared.
        m_pOrigin.reset();
    }
    return TRUE;
}

BOOL CAppDoc::OnOpenDocument(const char* pszPathName) {
    switch (FileTypeOfName(pszPathName)) {
        case FILETYPE_PNG:
            return OpenPngDocument(*this, pszPathName);
        case FILETYPE_NONE:
            // Said before anything is read: whatever the file holds, its
            // name is what decides, and a missing file is no different.
            AfxMessageBox(UnknownKindMessage(pszPathName));
            return FALSE;
        default:
            return CPelmorDoc::OnOpenDocument(pszPathName);
    }
}

BOOL CAppDoc::OnSaveDocument(const char* pszPathName) {
    const FILETYPE nType = FileTypeOfName(pszPathName);
    if (nType != FILETYPE_BMP && nType != FILETYPE_VQT)
        return CPelmorDoc::OnSaveDocument(pszPathName);
    // The kind the Save dialog chose stays chosen for later saves; only this
    // write follows the name.
    struct KIND {
        BOOL bChosen = g_bSaveAsBitmap;
        ~KIND() { g_bSaveAsBitmap = bChosen; }
    } kind;
    g_bSaveAsBitmap = nType == FILETYPE_BMP;
    return CPelmorDoc::OnSaveDocument(pszPathName);
}
