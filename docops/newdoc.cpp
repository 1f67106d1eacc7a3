// The new-texture document of the compress commands: the hand-off values
// into the driver (compress/driver.h), its status told, the texture named
// after the source with "vqt" for its name's ending.
#include "compress/driver.h"
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/ui.h"

BOOL CPelmorDoc::OnNewDocument() {
    // Only the compress commands come here; anything else has nothing to compress.
    const CPelmorDoc* pSource = g_pSourceDoc;
    if (!pSource) return FALSE;
    COMPRESSCHOICES choices;
    choices.bMipmap = g_bMipmap != FALSE;
    choices.nQuality = g_nQuality;
    choices.pChain = g_pChain;
    choices.bNoPicture = g_bNoPicture != FALSE;
    EXACTFIT fit;
    const COMPRESSSTATUS nStatus = CompressTexture(
        *this, *pSource, choices,
        [](const std::function<void()>& work) { AfxGetUi().RunBusy(work); }, &fit);
    if (nStatus != COMPRESS_OK) {
        const CString strMessage = CompressStatusMessage(nStatus, pSource->GetPathName(), fit);
        if (!strMessage.IsEmpty()) AfxMessageBox(strMessage);
        return FALSE;
    }

    // Only the name's ending is replaced, whatever it is: the last three
    // characters, the four of "jpeg" and "webp".
    m_strTexturePath = WithEnding(pSource->GetPathName(), "vqt");
    SetPathName(m_strTexturePath, TRUE);

    // The base empties the path name again but keeps the title and the
    // recent-file entry: the texture is unsaved and has no file yet.
    if (!CDocument::OnNewDocument()) return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}
