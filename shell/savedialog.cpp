#include "shell/savedialog.h"

#include "document/globals.h"
#include "platform/core/filedialog.h"
#include "platform/qt/frames.h"

CString SaveTargetOf(const CString& strChosen, BOOL bBitmapType) {
    const FILETYPE nType = FileTypeOfName(strChosen);
    if (nType == FILETYPE_BMP || nType == FILETYPE_VQT) return strChosen;
    CString strPath = strChosen;
    if (strPath.Right(1) != ".") strPath += ".";
    return strPath + (bBitmapType ? "bmp" : "vqt");
}

BOOL DoSaveDialog(const CPelmorDoc& doc, CString& rstrPath) {
    CFileDialog dialog(FALSE, "*.vqt", doc.m_strTexturePath,
                       OFN_EXPLORER | OFN_CREATEPROMPT | OFN_HIDEREADONLY,
                       "VQ Texture Files (*.vqt)|*.vqt|Bitmaps (*.bmp)|*.bmp||", AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return FALSE;
    POSITION pos = dialog.GetStartPosition();
    const CString strChosen = dialog.GetNextPathName(pos);
    if (strChosen.IsEmpty()) return FALSE;
    g_bSaveAsBitmap = dialog.m_ofn.nFilterIndex == 2;
    rstrPath = SaveTargetOf(strChosen, g_bSaveAsBitmap);
    return TRUE;
}
