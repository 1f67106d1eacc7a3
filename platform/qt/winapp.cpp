/*
 * Runs the application's documents and its life from start to exit. The application object owns
 * the document template, and the template keeps a table pairing each document with its views.
 * Opening goes from a menu command, recent entry or command line through the application, which
 * first looks for the file among the open documents, to the template, which builds document, frame
 * and view, loads, and shows the frame last. A document lives as long as it has a view: removing
 * the last one deletes it. Settings are read from the profile on first use and written back once
 * the event loop has ended.
 */
#include "platform/qt/winapp.h"

#include <QApplication>
#include <QMdiArea>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/core/filedialog.h"
#include "platform/qt/frames.h"
#include "platform/qt/view.h"
#include "resources/resources.h"

namespace {

// Set by the CWinApp constructor and cleared by its destructor; null outside that span, so callers
// of AfxGetApp test it.
CWinApp* g_pApp = nullptr;

// These section and entry names are used both for loading and for saving. Changing one orphans the
// values already stored in users' settings files.
const char* const s_pszRecentSection = "Recent File List";
const char* const s_pszRecentEntry = "File%d";
const char* const s_pszPreviewSection = "Settings";
const char* const s_pszPreviewEntry = "PreviewPages";

// The full form of a path, so one file opened by two spellings is one
// document; by its bytes, which text would not keep for a name that is not
// UTF-8.
CString FullPath(const char* pszPath) {
    // The error code form does not throw when the path cannot be made absolute; the path then
    // stays as given. Normalising works on the text alone: /a/./b/../c becomes /a/c, while
    // symbolic links are not followed, so a link and its target count as two files.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(pszPath, ec);
    return CString(ec ? std::string(pszPath) : full.lexically_normal().string());
}

}  // namespace

// The images live in this static library; naming them here keeps the linker from dropping them.
static void InitResources() {
    // The macro declares a function and so has to be used outside any namespace, which is why this
    // helper stands apart from the unnamed one above.
    Q_INIT_RESOURCE(pelmor);
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

// --- CMultiDocTemplate ---

CMultiDocTemplate::CMultiDocTemplate(UINT nIDResource, std::function<CDocument*()> createDocument,
                                     std::function<CMDIChildWnd*()> createFrame,
                                     std::function<CView*()> createView)
    : m_pfnCreateDocument(std::move(createDocument)),
      m_pfnCreateFrame(std::move(createFrame)),
      m_pfnCreateView(std::move(createView)),
      m_nIDResource(nIDResource) {}

CMultiDocTemplate::~CMultiDocTemplate() {
    // Only documents still registered are left to delete here; RemoveView takes an entry out
    // before it deletes the document, so none is deleted twice.
    for (DOCENTRY& entry : m_docs) delete entry.pDoc;
}

// The resource string holds its fields separated by newlines, in the order of DocStringIndex. An
// index past the last field gives an empty string.
CString CMultiDocTemplate::GetDocString(DocStringIndex index) const {
    std::string strAll = AfxLoadString(m_nIDResource).str();
    int nField = 0;
    std::string strField;
    // The added newline ends the last field like the others. With "A\nB" and index 1, the first
    // newline raises nField to 1 and the added one returns "B".
    for (char c : strAll + '\n') {
        if (c == '\n') {
            if (nField == index) return CString(strField);
            ++nField;
            strField.clear();
        } else {
            strField += c;
        }
    }
    return CString();
}

// The pointer leads into m_docs, so it holds only until an entry is added or erased. Null for a
// document that is not registered.
CMultiDocTemplate::DOCENTRY* CMultiDocTemplate::FindEntry(CDocument* pDoc) {
    for (DOCENTRY& entry : m_docs) {
        if (entry.pDoc == pDoc) return &entry;
    }
    return nullptr;
}

const CMultiDocTemplate::DOCENTRY* CMultiDocTemplate::FindEntry(CDocument* pDoc) const {
    return const_cast<CMultiDocTemplate*>(this)->FindEntry(pDoc);
}

// The result is a copy, so callers can close documents while walking it although each closing
// erases an entry of m_docs.
std::vector<CDocument*> CMultiDocTemplate::GetDocuments() const {
    std::vector<CDocument*> docs;
    for (const DOCENTRY& entry : m_docs) docs.push_back(entry.pDoc);
    return docs;
}

CDocument* CMultiDocTemplate::FindDocument(const char* pszPathName) const {
    CString strFull = FullPath(pszPathName);
    for (const DOCENTRY& entry : m_docs) {
        // A document without a path, such as an untitled one, is passed over: FullPath of an empty
        // name must not decide a match. Both sides go through FullPath, so the spelling of either
        // does not matter.
        if (!entry.pDoc->GetPathName().IsEmpty() &&
            FullPath(entry.pDoc->GetPathName()) == strFull) {
            return entry.pDoc;
        }
    }
    return nullptr;
}

std::vector<CView*> CMultiDocTemplate::GetViews(CDocument* pDoc) const {
    const DOCENTRY* pEntry = FindEntry(pDoc);
    return pEntry ? pEntry->views : std::vector<CView*>();
}

std::vector<CMDIChildWnd*> CMultiDocTemplate::GetFrames(CDocument* pDoc) const {
    std::vector<CMDIChildWnd*> frames;
    for (CView* pView : GetViews(pDoc)) {
        // A view that has no parent frame is left out, so the result can be shorter than the list
        // of views.
        if (CMDIChildWnd* pFrame = pView->GetParentFrame()) frames.push_back(pFrame);
    }
    return frames;
}

// The first view of a document registers it, and from then on the template owns it. Further views
// join the same entry.
void CMultiDocTemplate::AddView(CDocument* pDoc, CView* pView) {
    DOCENTRY* pEntry = FindEntry(pDoc);
    if (!pEntry) {
        m_docs.push_back({pDoc, {}});
        pEntry = &m_docs.back();
    }
    pEntry->views.push_back(pView);
    pView->m_pDocument = pDoc;
}

void CMultiDocTemplate::RemoveView(CView* pView) {
    CDocument* pDoc = pView->GetDocument();
    DOCENTRY* pEntry = FindEntry(pDoc);
    // Cleared before anything else, so the view keeps no pointer to a document that may be deleted
    // below.
    pView->m_pDocument = nullptr;
    if (!pEntry) return;
    std::erase(pEntry->views, pView);
    if (!pEntry->views.empty()) {
        // The remaining windows are numbered anew: when one of two goes, the other loses its
        // number.
        OnTitleChanged(pDoc);
        return;
    }
    // The entry goes before the document, so no lookup made while the document is being destroyed
    // can find it. pEntry is invalid from here on.
    std::erase_if(m_docs, [pDoc](const DOCENTRY& e) { return e.pDoc == pDoc; });
    delete pDoc;
}

// Builds a frame with a view for pDoc, still hidden. On null, whatever was made here has been
// deleted, and the document has not been registered, so it still belongs to the caller.
CMDIChildWnd* CMultiDocTemplate::CreateNewFrame(CDocument* pDoc) {
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    if (!pMain || !pMain->GetMdiArea()) return nullptr;
    CMDIChildWnd* pFrame = m_pfnCreateFrame();
    pFrame->m_pTemplate = this;
    if (!pFrame->LoadFrame(m_nIDResource)) {
        delete pFrame;
        return nullptr;
    }
    CView* pView = m_pfnCreateView();
    if (!pView->PreCreateWindow()) {
        delete pView;
        delete pFrame;
        return nullptr;
    }
    // Registered only after the last step that can fail, and before SetView, so the view already
    // knows its document when the frame receives it.
    AddView(pDoc, pView);
    pFrame->SetView(pView);
    QMdiArea* pArea = pMain->GetMdiArea();
    pArea->addSubWindow(pFrame);
    // A new window takes three quarters of the client area, as windows
    // placed by the system do; the view then shrinks it to its picture.
    QSize size = pArea->viewport()->size() * 3 / 4;
    // A client area of 1000 by 800 gives 750 by 600. The lower bound keeps the frame usable when
    // the area is tiny or not laid out yet.
    pFrame->resize(size.expandedTo(QSize(160, 120)));
    return pFrame;
}

void CMultiDocTemplate::InitialUpdateFrame(CMDIChildWnd* pFrame, CDocument* pDoc) {
    // Titled first: the title sets how narrow the frame may get.
    OnTitleChanged(pDoc);
    // Sized to its picture and placed while still hidden, so the window
    // appears once, where it stays.
    CView* pView = pFrame->GetActiveView();
    if (pView) pView->OnInitialUpdate();
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    if (pMain) pMain->PlaceNewChild(pFrame);
    pFrame->show();
    if (pMain) pMain->MDIActivate(pFrame);
    if (pView) pView->setFocus(Qt::OtherFocusReason);
}

void CMultiDocTemplate::SetDefaultTitle(CDocument* pDoc) {
    CString strTitle;
    // The count is raised only after a new document has succeeded, so a failed one leaves its
    // number to the next.
    strTitle.Format("%s%d", GetDocString(docName).c_str(), m_nUntitledCount + 1);
    pDoc->SetTitle(strTitle);
}

void CMultiDocTemplate::OnTitleChanged(CDocument* pDoc) {
    std::vector<CMDIChildWnd*> frames = GetFrames(pDoc);
    int n = 0;
    for (CMDIChildWnd* pFrame : frames) {
        // A lone window gets 0, meaning no number; with two or more they are numbered 1, 2 and on
        // in the order of the views.
        pFrame->m_nWindow = frames.size() > 1 ? ++n : 0;
        pFrame->OnUpdateFrameTitle();
    }
    if (CMDIFrameWnd* pMain = AfxGetMainWnd()) pMain->OnUpdateFrameTitle();
}

CDocument* CMultiDocTemplate::OpenDocumentFile(const char* pszPathName) {
    CDocument* pDoc = m_pfnCreateDocument();
    CMDIChildWnd* pFrame = CreateNewFrame(pDoc);
    if (!pFrame) {
        AfxMessageBox("Failed to create empty document.");
        // No table entry holds the document yet, so it is deleted by hand. In the failures further
        // down it is registered, and destroying the frame removes it.
        delete pDoc;
        return nullptr;
    }
    BOOL bMade = FALSE;
    CWinApp* pApp = AfxGetApp();
    // Questions the reader asks name the file they are about.
    struct SUBJECT {
        CWinApp* pApp;
        SUBJECT(CWinApp* p, const char* pszPath) : pApp(p) {
            if (pApp) pApp->m_ui.SetSubject(pszPath ? pszPath : "");
        }
        // Runs on each way out of the try block, an exception included, so the subject is already
        // cleared when the out-of-memory message appears.
        ~SUBJECT() {
            if (pApp) pApp->m_ui.SetSubject("");
        }
    };
    try {
        SUBJECT subject(pApp, pszPathName);
        if (!pszPathName) {
            SetDefaultTitle(pDoc);
            bMade = pDoc->OnNewDocument();
        } else {
            bMade = pDoc->OnOpenDocument(pszPathName);
        }
    } catch (const std::bad_alloc&) {
        // The free store ran dry mid-way: the half-made document goes, the program stays.
        pFrame->DestroyWindow();
        AfxMessageBox("Out of memory.", MB_OK | MB_ICONEXCLAMATION);
        return nullptr;
    }
    if (!bMade) {
        // The frame takes the document with it.
        pFrame->DestroyWindow();
        return nullptr;
    }
    if (!pszPathName) {
        ++m_nUntitledCount;
    } else {
        // FindDocument compares this path, so a second request for the file finds this document
        // instead of loading it again.
        pDoc->SetPathName(pszPathName);
    }
    InitialUpdateFrame(pFrame, pDoc);
    return pDoc;
}

// TRUE means the caller may go on and close: nothing was modified, the save succeeded, or the user
// declined it. Declining leaves the document marked as modified.
BOOL CMultiDocTemplate::SaveModified(CDocument* pDoc) {
    if (!pDoc->IsModified()) return TRUE;
    CString strPrompt;
    strPrompt.Format("Save changes to %s?", pDoc->GetTitle().c_str());
    switch (AfxMessageBox(strPrompt, MB_YESNOCANCEL)) {
        case IDCANCEL:
            return FALSE;
        case IDYES: {
            CString strPath = pDoc->GetPathName();
            // A cancelled name prompt or a failed save also comes back as FALSE, so the document
            // stays open and its changes are not lost.
            return DoSave(pDoc, strPath.IsEmpty() ? nullptr : strPath.c_str());
        }
        default:
            return TRUE;
    }
}

BOOL CMultiDocTemplate::DoSave(CDocument* pDoc, const char* pszPathName) {
    CString strNewName(pszPathName ? pszPathName : "");
    CWinApp* pApp = AfxGetApp();
    if (strNewName.IsEmpty() && (!pApp || !pApp->DoPromptSaveName(pDoc, strNewName))) return FALSE;
    // A failed save keeps whatever stood at the path (the writers replace it
    // only when whole), so nothing is deleted here.
    if (!pDoc->OnSaveDocument(strNewName)) return FALSE;
    // The document takes the new name only once the data is written; after a failed save it keeps
    // its old path.
    pDoc->SetPathName(strNewName);
    return TRUE;
}

void CMultiDocTemplate::CloseDocument(CDocument* pDoc) {
    // GetFrames hands over its own list, which stays valid while each destroyed window takes its
    // view out of the table. pDoc must not be used after the last one.
    for (CMDIChildWnd* pFrame : GetFrames(pDoc)) pFrame->DestroyWindow();
}

BOOL CMultiDocTemplate::OnDocCmdMsg(CDocument* pDoc, UINT nID, CCmdUI* pCmdUI) {
    if (nID != ID_FILE_CLOSE) return FALSE;
    // With pCmdUI set, the call only asks whether the command is available and must not close
    // anything. TRUE means handled in both cases, even if the user cancels.
    if (pCmdUI) {
        pCmdUI->Enable(TRUE);
    } else if (SaveModified(pDoc)) {
        CloseDocument(pDoc);
    }
    return TRUE;
}

// --- CWinApp ---

CWinApp::CWinApp() {
    InitResources();
    g_pApp = this;
    m_strAppName = AfxLoadString(AFX_IDS_APP_TITLE);
    SetUiHost(this);
    // The previous service is kept so that the destructor can put it back.
    m_pOldUi = AfxSetUi(&m_ui);
    MapCommand(ID_APP_EXIT, &CWinApp::OnAppExit);
}

CWinApp::~CWinApp() {
    // The main window goes first, while the templates, the UI service and AfxGetApp are still in
    // place for code that runs as windows are torn down. Clearing the templates then deletes the
    // documents still registered.
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
    m_templates.clear();
    AfxSetUi(m_pOldUi);
    // If another application object has since taken over, its registration is left alone.
    if (g_pApp == this) {
        g_pApp = nullptr;
        SetUiHost(nullptr);
    }
}

QWidget* CWinApp::GetMainWidget() const {
    return AfxGetMainWnd();
}

QWidget* CWinApp::GetActiveViewWidget() const {
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    CMDIChildWnd* pChild = pMain ? pMain->MDIGetActive() : nullptr;
    return pChild ? pChild->GetActiveView() : nullptr;
}

void CWinApp::OnTitleChanged(CDocument* pDoc) {
    if (CMultiDocTemplate* pTemplate = GetDocTemplate()) pTemplate->OnTitleChanged(pDoc);
}

int CWinApp::ExitInstance() {
    SaveStdProfileSettings();
    return 0;
}

int CWinApp::Run() {
    int nResult = QApplication::exec();
    // Runs whatever the event loop returned, so the settings are saved even then. A nonzero loop
    // result takes precedence over that of ExitInstance.
    int nExit = ExitInstance();
    return nResult != 0 ? nResult : nExit;
}

CString CWinApp::GetProfilePath() const {
    const char* pszXdg = std::getenv("XDG_CONFIG_HOME");
    const char* pszHome = std::getenv("HOME");
    QString strBase;
    // A relative XDG_CONFIG_HOME is ignored, as if unset. With HOME as /home/u and the name Demo
    // the result is /home/u/.config/Demo/demo.ini; without either variable the path starts at the
    // current directory.
    if (pszXdg && *pszXdg == '/') {
        strBase = QString::fromLocal8Bit(pszXdg);
    } else if (pszHome && *pszHome) {
        strBase = QString::fromLocal8Bit(pszHome) + "/.config";
    } else {
        strBase = ".";
    }
    const QString strName = QString::fromUtf8(m_strAppName.c_str());
    return CString(
        (strBase + "/" + strName + "/" + strName.toLower() + ".ini").toLocal8Bit().toStdString());
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
    CProfile& profile = Profile();
    // Both ends of the command range count, hence the 1. A larger request is cut to the ids that
    // exist, so the loop below never maps a foreign command.
    nMaxMRU = std::min<UINT>(nMaxMRU, ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1);
    m_pRecentFileList = std::make_unique<CRecentFileList>(s_pszRecentSection, s_pszRecentEntry,
                                                          static_cast<int>(nMaxMRU), 30);
    for (UINT nID = ID_FILE_MRU_FILE1; nID < ID_FILE_MRU_FILE1 + nMaxMRU; ++nID) {
        MapCommandRange(nID, nID, &CWinApp::OnOpenRecentFile);
        MapUpdate(nID, &CWinApp::OnUpdateRecentFileMenu);
    }
    m_pRecentFileList->ReadList(profile);
    m_nNumPreviewPages = profile.GetInt(s_pszPreviewSection, s_pszPreviewEntry, 0);
    m_bProfileLoaded = TRUE;
}

void CWinApp::SaveStdProfileSettings() {
    // If no setting was ever asked for, there is nothing to write back, and no file is touched.
    if (!m_bProfileRead) return;
    CProfile& profile = Profile();
    if (m_pRecentFileList) m_pRecentFileList->WriteList(profile);
    if (m_nNumPreviewPages != 0)
        profile.WriteInt(s_pszPreviewSection, s_pszPreviewEntry, m_nNumPreviewPages);
    // Only the entries written above and through WriteProfile... change; a
    // file that is not a profile stays as it is, said at start when it was
    // so then, and once here when it became so during the run.
    const bool bForeignAtStart = profile.IsForeign();
    if (profile.Save(m_strProfilePath) || m_bProfileFailureTold) return;
    if (!profile.IsForeign()) {
        std::fprintf(stderr, "%s: the settings could not be saved to %s: %s\n",
                     m_strAppName.c_str(), m_strProfilePath.c_str(), profile.GetError().c_str());
    } else if (!bForeignAtStart) {
        std::fprintf(stderr,
                     "%s: the settings of this run are not saved: %s is no longer a settings "
                     "file (%s) and is left as it is\n",
                     m_strAppName.c_str(), m_strProfilePath.c_str(), profile.GetError().c_str());
    }
    m_bProfileFailureTold = TRUE;
}

// All access to the settings goes through here, so that the first one loads the file. The path is
// fixed at that moment, and saving uses it even if the environment changes later.
CProfile& CWinApp::Profile() {
    if (!m_bProfileRead) {
        // Set before loading, so a failed load is not tried again, nor reported again, on each
        // later access.
        m_bProfileRead = TRUE;
        m_strProfilePath = GetProfilePath();
        // A load that fails for any other reason is passed over silently, and lookups fall back on
        // their defaults.
        if (!m_profile.Load(m_strProfilePath) && m_profile.IsForeign()) {
            std::fprintf(stderr,
                         "%s: the settings file %s is left as it is (%s); settings of this run "
                         "are not saved\n",
                         m_strAppName.c_str(), m_strProfilePath.c_str(),
                         m_profile.GetError().c_str());
        }
    }
    return m_profile;
}

int CWinApp::GetProfileInt(const char* pszSection, const char* pszEntry, int nDefault) {
    return Profile().GetInt(pszSection, pszEntry, nDefault);
}

BOOL CWinApp::WriteProfileInt(const char* pszSection, const char* pszEntry, int nValue) {
    return Profile().WriteInt(pszSection, pszEntry, nValue);
}

CString CWinApp::GetProfileString(const char* pszSection, const char* pszEntry,
                                  const char* pszDefault) {
    return Profile().GetString(pszSection, pszEntry, pszDefault);
}

BOOL CWinApp::WriteProfileString(const char* pszSection, const char* pszEntry,
                                 const char* pszValue) {
    if (!pszValue) {
        // TRUE whether or not the entry existed.
        Profile().DeleteEntry(pszSection, pszEntry);
        return TRUE;
    }
    return Profile().WriteString(pszSection, pszEntry, pszValue);
}

void CWinApp::AddDocTemplate(CMultiDocTemplate* pTemplate) {
    // Takes ownership: the template must come from new and must not be deleted by the caller.
    m_templates.emplace_back(pTemplate);
}

CMultiDocTemplate* CWinApp::GetDocTemplate() const {
    // Only the first template added is used for opening, saving and closing. Callers handle null,
    // the state before AddDocTemplate.
    return m_templates.empty() ? nullptr : m_templates.front().get();
}

CString LocalFileOfUrl(const QUrl& url) {
    if (!url.isLocalFile()) return CString();
    // A share on another host has no bytes of its own to keep.
    if (!url.host().isEmpty() && url.host() != "localhost")
        return CString(url.toLocalFile().toStdString());
    // The path's escapes are the name's bytes, UTF-8 or not: decoded to
    // text they would be lost.
    return CString(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

// The arguments "-x", "a", "--", "-b" give the files "a" and "-b". A lone "-" counts as an option,
// a second "--" as a file name, and empty arguments are dropped everywhere.
void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    bool bOptions = true;
    for (const CString& strArg : m_args) {
        if (bOptions && strArg == "--") {
            bOptions = false;
            continue;
        }
        if ((bOptions && strArg.str().starts_with('-')) || strArg.IsEmpty()) continue;
        CString strFile = strArg;
        // Some launchers hand over file: addresses in place of paths. Bytes
        // past ASCII are escaped first: QUrl would read them as UTF-8.
        if (strArg.str().starts_with("file:")) {
            QByteArray address;
            for (const char ch : strArg.str()) {
                // The cast matters where char is signed: byte 0xE9 would be negative there and
                // pass as ASCII. It becomes "%E9", which LocalFileOfUrl turns back into the same
                // single byte.
                if (static_cast<unsigned char>(ch) < 0x80) {
                    address += ch;
                } else {
                    address += '%';
                    address += QByteArray(1, ch).toHex().toUpper();
                }
            }
            const CString strLocal = LocalFileOfUrl(QUrl(QString::fromLatin1(address)));
            // An address that names no local file stays as typed and is then tried as an ordinary
            // path.
            if (!strLocal.IsEmpty()) strFile = strLocal;
        }
        if (rCmdInfo.m_fileNames.empty()) rCmdInfo.m_strFileName = strFile;
        rCmdInfo.m_fileNames.push_back(strFile);
        rCmdInfo.m_nShellCommand = CCommandLineInfo::FileOpen;
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
        case CCommandLineInfo::FileNothing:
            return TRUE;
        case CCommandLineInfo::FileNew:
            OnFileNew();
            return TRUE;
        case CCommandLineInfo::FileOpen:
            // A file that fails to open has its message, as with Open; the
            // program runs on.
            OpenDocumentFilesLater(rCmdInfo.m_fileNames);
            return TRUE;
    }
    return TRUE;
}

// Returns the document already open under this path, its first window restored and activated, or
// else a newly opened one. Null for an empty name, without a template, or when opening fails.
CDocument* CWinApp::OpenDocumentFile(const char* pszFileName) {
    CMultiDocTemplate* pTemplate = GetDocTemplate();
    if (!pTemplate || !pszFileName || !*pszFileName) return nullptr;
    CString strPath = FullPath(pszFileName);
    if (CDocument* pOpen = pTemplate->FindDocument(strPath)) {
        std::vector<CMDIChildWnd*> frames = pTemplate->GetFrames(pOpen);
        if (!frames.empty() && m_pMainWnd) {
            if (frames.front()->isMinimized()) frames.front()->showNormal();
            m_pMainWnd->MDIActivate(frames.front());
        }
        return pOpen;
    }
    return pTemplate->OpenDocumentFile(strPath);
}

void CWinApp::OpenDocumentFilesLater(const std::vector<CString>& paths) {
    if (!m_pMainWnd || paths.empty()) return;
    // Tied to the main window: gone with it, the files are not opened.
    QTimer::singleShot(0, m_pMainWnd, [this, paths] {
        // The list was captured by value, since the caller's own may be gone by the time the event
        // loop gets here. A file that fails does not stop the ones after it.
        for (const CString& strPath : paths) OpenDocumentFile(strPath);
    });
}

void CWinApp::AddToRecentFileList(const char* pszPathName) {
    if (!m_pRecentFileList) return;
    m_pRecentFileList->Add(pszPathName);
    if (m_pMainWnd) m_pMainWnd->UpdateRecentFileMenu();
}

BOOL CWinApp::DoPromptSaveName(CDocument* pDoc, CString& rstrPath) {
    std::string strTitle = pDoc->GetTitle().str();
    // A title is no file name: stop at the first character that cannot start one here.
    std::size_t nCut = strTitle.find_first_of(" #%;/\\");
    // "Draft #2" is proposed as "Draft". A title that begins with one of these characters leaves
    // the proposal empty.
    if (nCut != std::string::npos) strTitle.resize(nCut);
    CFileDialog dialog(FALSE, nullptr, strTitle.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "All Files (*)|*||", m_pMainWnd);
    dialog.m_ofn.strTitle = "Save As";
    // On cancel rstrPath is left as it was, and DoSave gives up without writing.
    if (dialog.DoModal() != IDOK) return FALSE;
    rstrPath = dialog.GetPathName();
    return !rstrPath.IsEmpty();
}

BOOL CWinApp::SaveAllModified() {
    CMultiDocTemplate* pTemplate = GetDocTemplate();
    if (!pTemplate) return TRUE;
    for (CDocument* pDoc : pTemplate->GetDocuments()) {
        // The first cancel or failed save ends the round; documents saved before it stay saved.
        if (!pTemplate->SaveModified(pDoc)) return FALSE;
    }
    return TRUE;
}

void CWinApp::CloseAllDocuments() {
    CMultiDocTemplate* pTemplate = GetDocTemplate();
    if (!pTemplate) return;
    // Nothing is asked here, so changes not saved by then are lost. Call SaveAllModified first and
    // go on only when it returns TRUE.
    for (CDocument* pDoc : pTemplate->GetDocuments()) pTemplate->CloseDocument(pDoc);
}

QPrinter* CWinApp::GetPrinter() {
    // Made on first use and kept for the run, so what Print Setup changes holds for later callers.
    // The application keeps ownership.
    if (!m_pPrinter) m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return m_pPrinter.get();
}

void CWinApp::OnFileNew() {
    if (CMultiDocTemplate* pTemplate = GetDocTemplate()) pTemplate->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "All Files (*)|*||", m_pMainWnd);
    if (dialog.DoModal() != IDOK) return;
    OpenDocumentFile(dialog.GetPathName());
}

void CWinApp::OnFilePrintSetup() {
    m_ui.DoPrintSetupDialog(GetPrinter(), &m_bFitToPage);
}

void CWinApp::OnAppExit() {
    // Closing the window, rather than leaving the event loop directly, lets its close handling
    // refuse the exit.
    if (m_pMainWnd) m_pMainWnd->close();
}

void CWinApp::OnOpenRecentFile(UINT nID) {
    int nIndex = static_cast<int>(nID - ID_FILE_MRU_FILE1);
    if (!m_pRecentFileList || nIndex >= m_pRecentFileList->GetCount()) return;
    // A copy, because opening can reorder the list and the index would then name another file.
    CString strPath = (*m_pRecentFileList)[nIndex];
    if (!OpenDocumentFile(strPath)) {
        // The entry may have moved by now; remove it by name.
        for (int i = 0; i < m_pRecentFileList->GetCount(); ++i) {
            if ((*m_pRecentFileList)[i] == strPath) {
                m_pRecentFileList->Remove(i);
                break;
            }
        }
        if (m_pMainWnd) m_pMainWnd->UpdateRecentFileMenu();
    }
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
    int nIndex = static_cast<int>(pCmdUI->m_nID - ID_FILE_MRU_FILE1);
    // The list is tested first because it is null until LoadStdProfileSettings has run. With three
    // entries, indexes 0 to 2 are enabled and the rest are greyed.
    pCmdUI->Enable(m_pRecentFileList && nIndex < m_pRecentFileList->GetCount());
}
