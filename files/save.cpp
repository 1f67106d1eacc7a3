// Saving a texture document: a texture file, or a bitmap of its picture
// when the Save dialog chose bitmaps.
#include <string>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "platform/core/file.h"
#include "platform/core/ui.h"

void ShowSaveMessage(const char* pszText, const CSafeSaveFile& file) {
    std::string strMessage = std::string(pszText) + " " + file.GetPath();
    if (!file.GetErrorText().empty()) strMessage += ": " + file.GetErrorText();
    AfxMessageBox(strMessage.c_str());
}

BOOL CPelmorDoc::OnSaveDocument(const char* pszPathName) {
    // Everything goes to a new file beside the path first, so a save that
    // fails or is abandoned leaves an older file of that name intact.
    // A texture file needs the texture alone; a bitmap needs its picture.
    CSafeSaveFile file;
    if (m_nDocKind != DOC_TEXTURE || !m_pIndexMap || (g_bSaveAsBitmap && !m_pBits)) {
        AfxMessageBox((std::string("Error while trying to create file ") + pszPathName).c_str());
        return FALSE;
    }
    if (!file.Create(pszPathName)) {
        ShowSaveMessage("Error while trying to create file", file);
        return FALSE;
    }
    if (g_bSaveAsBitmap) return WriteBitmapFile(*this, file);
    return WriteTextureFile(*this, file);
}
