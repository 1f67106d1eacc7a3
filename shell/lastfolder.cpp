/*
 * Remembers folders for the file dialogs in the application's settings, one entry for each kind of
 * dialog. KeepLastFolder writes an entry, GetLastFolder reads it back, and InLastSaveFolder builds
 * on that to suggest a full name.
 */
#include "shell/lastfolder.h"

#include <filesystem>
#include <system_error>

#include "platform/qt/winapp.h"

const char g_szOpenFolder[] = "OpenFolder";
const char g_szSaveFolder[] = "SaveFolder";

namespace {

const char s_szSection[] = "Settings";

}  // namespace

CString GetLastFolder(const char* pszEntry) {
    CWinApp* pApp = AfxGetApp();
    if (!pApp) return CString();
    const CString strFolder = pApp->GetProfileString(s_szSection, pszEntry);
    std::error_code ec;
    // The error code keeps is_directory from throwing; a folder that cannot be examined counts as
    // gone.
    if (strFolder.IsEmpty() || !std::filesystem::is_directory(strFolder.str(), ec))
        return CString();
    return strFolder;
}

void KeepLastFolder(const char* pszEntry, const CString& strFile) {
    CWinApp* pApp = AfxGetApp();
    const std::string strFolder = std::filesystem::path(strFile.str()).parent_path().string();
    // A bare file name has no parent folder, and the entry kept before then stands.
    if (pApp && !strFolder.empty())
        pApp->WriteProfileString(s_szSection, pszEntry, strFolder.c_str());
}

CString InLastSaveFolder(const CString& strSuggested) {
    const CString strFolder = GetLastFolder(g_szSaveFolder);
    if (strFolder.IsEmpty()) return strSuggested;
    const std::string strName = std::filesystem::path(strSuggested.str()).filename().string();
    if (strName.empty()) return strFolder + "/";
    // With "/out" kept, "/in/wall.vqt" becomes "/out/wall.vqt".
    return CString((std::filesystem::path(strFolder.str()) / strName).string());
}
