#include "shell/savedialog.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "document/globals.h"
#include "platform/core/filedialog.h"
#include "platform/qt/frames.h"
#include "platform/qt/winapp.h"
#include "shell/appdoc.h"
#include "shell/lastfolder.h"

namespace {

// One file on disk by two names: a link, "..", a relative path.
bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    std::error_code ecA, ecB;
    const auto canonicalA = std::filesystem::weakly_canonical(a, ecA);
    const auto canonicalB = std::filesystem::weakly_canonical(b, ecB);
    return !ecA && !ecB && canonicalA == canonicalB;
}

// What strPath is to this run: the line the replace question gives it, or
// empty when no document of the run was read from it. *pbOwn says whether
// it is the texture's own file, which a save may well mean to replace.
CString FileInUse(const CPelmorDoc& doc, const std::string& strPath, bool* pbOwn = nullptr) {
    if (pbOwn) *pbOwn = false;
    auto* pAppDoc = dynamic_cast<const CAppDoc*>(&doc);
    if (pAppDoc && SameFile(pAppDoc->GetSourcePath().str(), strPath))
        return "It is the picture this texture was made from.";
    if (SameFile(doc.GetPathName().str(), strPath)) {
        if (pbOwn) *pbOwn = true;
        return "It is the file of this texture.";
    }
    CWinApp* pApp = AfxGetApp();
    CMultiDocTemplate* pTemplate = pApp ? pApp->GetDocTemplate() : nullptr;
    if (!pTemplate) return CString();
    for (CDocument* pOther : pTemplate->GetDocuments()) {
        if (SameFile(pOther->GetPathName().str(), strPath)) {
            CString strLine;
            strLine.Format("It is open in Pelmor, in the window \"%s\".",
                           pOther->GetTitle().c_str());
            return strLine;
        }
    }
    return CString();
}

// Another name for a file of this run that a change of file type
// proposed: "wall.bmp" becomes "wall_texture.bmp" (then "wall_texture2.bmp").
std::string AvoidFileInUse(const CPelmorDoc& doc, const std::string& strPath) {
    bool bOwn = false;
    if (FileInUse(doc, strPath, &bOwn).IsEmpty() || bOwn) return strPath;
    const std::filesystem::path path(strPath);
    const std::string strStem = path.stem().string(), strExtension = path.extension().string();
    for (int n = 1;; ++n) {
        std::string strName =
            strStem + "_texture" + (n > 1 ? std::to_string(n) : "") + strExtension;
        const std::string strOther = (path.parent_path() / strName).string();
        if (FileInUse(doc, strOther).IsEmpty()) return strOther;
    }
}

}  // namespace

CString SaveTargetOf(const CString& strChosen, BOOL bBitmapType) {
    const FILETYPE nType = FileTypeOfName(strChosen);
    if (nType == FILETYPE_BMP || nType == FILETYPE_VQT) return strChosen;
    CString strPath = strChosen;
    if (strPath.Right(1) != ".") strPath += ".";
    return strPath + (bBitmapType ? "bmp" : "vqt");
}

CString ReplaceQuestion(const CPelmorDoc& doc, const std::string& strTarget) {
    CString strQuestion;
    strQuestion.Format("%s already exists.\n",
                       std::filesystem::path(strTarget).filename().string().c_str());
    const CString strInUse = FileInUse(doc, strTarget);
    if (!strInUse.IsEmpty()) strQuestion += strInUse + "\n";
    return strQuestion + "Do you want to replace it?";
}

BOOL DoSaveDialog(const CPelmorDoc& doc, CString& rstrPath) {
    // A texture with no name of its own starts where the last save went;
    // one made here offers its name there too.
    const CString strSuggested =
        doc.m_strTexturePath.IsEmpty() ? CString() : InLastSaveFolder(doc.m_strTexturePath);
    CFileDialog dialog(FALSE, "*.vqt", strSuggested,
                       OFN_EXPLORER | OFN_CREATEPROMPT | OFN_HIDEREADONLY,
                       "VQ Texture Files (*.vqt)|*.vqt|Bitmaps (*.bmp)|*.bmp||", AfxGetMainWnd());
    dialog.m_ofn.strInitialDir = GetLastFolder(g_szSaveFolder).str();
    // Asked while the dialog is up, so No goes back to it.
    dialog.m_pfnConfirm = [&doc](const std::string& strPath, int nFilterIndex) -> BOOL {
        const std::string strTarget = SaveTargetOf(strPath, nFilterIndex == 2).str();
        std::error_code ec;
        if (!std::filesystem::exists(strTarget, ec)) return TRUE;
        return AfxMessageBox(ReplaceQuestion(doc, strTarget),
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
    };
    dialog.m_pfnRetype = [&doc](const std::string& strPath) {
        return AvoidFileInUse(doc, strPath);
    };
    if (dialog.DoModal() != IDOK) return FALSE;
    POSITION pos = dialog.GetStartPosition();
    const CString strChosen = dialog.GetNextPathName(pos);
    if (strChosen.IsEmpty()) return FALSE;
    g_bSaveAsBitmap = dialog.m_ofn.nFilterIndex == 2;
    rstrPath = SaveTargetOf(strChosen, g_bSaveAsBitmap);
    KeepLastFolder(g_szSaveFolder, rstrPath);
    return TRUE;
}
