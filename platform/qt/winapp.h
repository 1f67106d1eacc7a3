#pragma once
// CWinApp: the application object with the document manager (one template
// per document type; documents with their frames and views), the recent
// file list and print settings kept in the profile, and the standard
// commands (File New, Open, Print Setup, recent files, Exit).
// CMultiDocTemplate makes a document, its child frame and view, and closes
// them, asking about unsaved changes.
// Documents are made only by Open and by File New; a failed open or new
// destroys the half-made window and document at once.

#include <QPrinter>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/document.h"
#include "platform/core/profile.h"
#include "platform/qt/cmdtarget.h"
#include "platform/qt/qtui.h"

class QUrl;
class CMDIFrameWnd;
class CMDIChildWnd;
class CView;

class CMultiDocTemplate {
public:
    CMultiDocTemplate(UINT nIDResource, std::function<CDocument*()> createDocument,
                      std::function<CMDIChildWnd*()> createFrame,
                      std::function<CView*()> createView);
    ~CMultiDocTemplate();
    UINT GetResourceId() const { return m_nIDResource; }

    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };
    CString GetDocString(DocStringIndex index) const;

    // pszPathName null: a new document (default title, OnNewDocument).
    // Otherwise opens the file. Null when the document could not be made.
    CDocument* OpenDocumentFile(const char* pszPathName);
    CMDIChildWnd* CreateNewFrame(CDocument* pDoc);
    void InitialUpdateFrame(CMDIChildWnd* pFrame, CDocument* pDoc);
    void SetDefaultTitle(CDocument* pDoc);

    std::vector<CDocument*> GetDocuments() const;
    CDocument* FindDocument(const char* pszPathName) const;
    std::vector<CView*> GetViews(CDocument* pDoc) const;
    std::vector<CMDIChildWnd*> GetFrames(CDocument* pDoc) const;
    void AddView(CDocument* pDoc, CView* pView);
    // The last view gone, the document is deleted.
    void RemoveView(CView* pView);

    // Asks "Save changes to ...?" for a modified document; FALSE keeps it open.
    BOOL SaveModified(CDocument* pDoc);
    // Saves under pszPathName, or asks for a name when it is null.
    BOOL DoSave(CDocument* pDoc, const char* pszPathName);
    // Destroys every window of the document, and so the document.
    void CloseDocument(CDocument* pDoc);
    // The document's own commands (Close).
    BOOL OnDocCmdMsg(CDocument* pDoc, UINT nID, CCmdUI* pCmdUI);
    void OnTitleChanged(CDocument* pDoc);

    // Factories; a test may swap in its own document class.
    std::function<CDocument*()> m_pfnCreateDocument;
    std::function<CMDIChildWnd*()> m_pfnCreateFrame;
    std::function<CView*()> m_pfnCreateView;
    int m_nUntitledCount = 0;

private:
    struct DOCENTRY {
        CDocument* pDoc;
        std::vector<CView*> views;
    };
    DOCENTRY* FindEntry(CDocument* pDoc);
    const DOCENTRY* FindEntry(CDocument* pDoc) const;
    UINT m_nIDResource;
    std::vector<DOCENTRY> m_docs;
};

// What the command line asks the shell to do: file names open them, none
// makes a new document. Options (a leading "-") are read past; after "--"
// every argument is a file name. A file: address names its local file.
class CCommandLineInfo {
public:
    enum { FileNew, FileOpen, FileNothing = -1 };
    int m_nShellCommand = FileNew;
    CString m_strFileName;             // the first file named
    std::vector<CString> m_fileNames;  // every file named, in order
};

// Show states of the main window.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;

// The application object, which serves the UI service as its host.
class CWinApp : public CCmdTarget, public CUiHost {
public:
    // The application's name is string 57344.
    CWinApp();
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // Writes the profile back; the result is the program's exit code.
    virtual int ExitInstance();
    // The message loop, then ExitInstance.
    int Run();

    void Enable3dControlsStatic() {}
    // The recent-file list of nMaxMRU entries (at most 16) with its commands,
    // and the print-preview page count.
    void LoadStdProfileSettings(UINT nMaxMRU);
    void SaveStdProfileSettings();
    void AddDocTemplate(CMultiDocTemplate* pTemplate);
    CMultiDocTemplate* GetDocTemplate() const;
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);

    CDocument* OpenDocumentFile(const char* pszFileName);
    // Opens each file as Open does, in order, once control is back in the
    // event loop: whoever handed them over (the start-up, a drop) is done by
    // then, and the questions and messages come over a window in place.
    void OpenDocumentFilesLater(const std::vector<CString>& paths);
    void AddToRecentFileList(const char* pszPathName) override;
    CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }
    // $XDG_CONFIG_HOME/Name/name.ini after the application's name (~/.config
    // when the variable is unset).
    CString GetProfilePath() const;
    // Where to save pDoc, which has no path name yet, when the question about
    // its unsaved changes is answered Yes: TRUE with the path in rstrPath,
    // FALSE when the user cancelled. The default asks with "Save As" and
    // every file.
    virtual BOOL DoPromptSaveName(CDocument* pDoc, CString& rstrPath);
    // Values of the profile in any section. Writes are kept and go to the
    // file at exit, with the recent-file list; FALSE for a name or value no
    // profile line can hold. A null pszValue deletes the entry.
    int GetProfileInt(const char* pszSection, const char* pszEntry, int nDefault);
    BOOL WriteProfileInt(const char* pszSection, const char* pszEntry, int nValue);
    CString GetProfileString(const char* pszSection, const char* pszEntry,
                             const char* pszDefault = "");
    BOOL WriteProfileString(const char* pszSection, const char* pszEntry, const char* pszValue);
    // Asks about every modified document; FALSE when the user cancelled.
    BOOL SaveAllModified();
    void CloseAllDocuments();
    QPrinter* GetPrinter();

    // Standard command handlers.
    void OnFileNew();
    void OnFileOpen();
    void OnFilePrintSetup();
    void OnAppExit();
    void OnOpenRecentFile(UINT nID);
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);

    CMDIFrameWnd* m_pMainWnd = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CString m_strAppName;
    int m_nNumPreviewPages = 0;
    // Print Setup's "Fit to page": prints fill the page (TRUE) rather than
    // take one printer dot a pixel (FALSE, the default). For this run.
    BOOL m_bFitToPage = FALSE;
    CQtUi m_ui;
    // The arguments the program was started with (argv[1] on, Qt's own
    // taken out), as the system gave them: the program's main sets them.
    std::vector<CString> m_args;

    // The UI service's host (qtui.h).
    QWidget* GetMainWidget() const override;
    QWidget* GetActiveViewWidget() const override;
    QString GetAppName() const override { return QString(m_strAppName.c_str()); }
    void OnTitleChanged(CDocument* pDoc) override;

private:
    std::vector<std::unique_ptr<CMultiDocTemplate>> m_templates;
    std::unique_ptr<CRecentFileList> m_pRecentFileList;
    std::unique_ptr<QPrinter> m_pPrinter;
    CUiService* m_pOldUi = nullptr;
    BOOL m_bProfileLoaded = FALSE;
    // Read on first use, from the path of that moment.
    CProfile& Profile();
    CProfile m_profile;
    CString m_strProfilePath;
    BOOL m_bProfileRead = FALSE;
    BOOL m_bProfileFailureTold = FALSE;  // a failed save is said once a run
};

// The application object (null when none exists).
CWinApp* AfxGetApp();

// The file a file: address names, with the bytes its escapes give (a name
// that is not UTF-8 stays as it is on disk); empty for any other address.
CString LocalFileOfUrl(const QUrl& url);
