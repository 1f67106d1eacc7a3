#pragma once
// The user-interface service behind message boxes, modal dialogs, the wait
// cursor and the recent-file list. The Qt backend shows real windows; the
// scripted implementation (tests, pelmor-convert) records every message and
// answers dialogs from queues. The current service is per thread, so the
// converter can run one document per worker thread.

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/afx.h"

class CWnd;  // a window of the Qt backend; the core only passes pointers along
class CDialog;
class CDocument;

// What a file dialog is asked to show. Filters are (name, pattern) pairs;
// nFilterIndex is one-based, as the dialog reports the chosen file type.
struct FILEDIALOGINFO {
    BOOL bOpenFileDialog = TRUE;
    std::string strCaption;  // empty: the platform's "Open" or "Save As"
    std::vector<std::pair<std::string, std::string>> filters;
    std::string strInitialName;
    // The folder to start in when the initial name names none; empty for the platform's.
    std::string strInitialDir;
    DWORD dwFlags = 0;  // OFN_* of platform/core/filedialog.h
    // Save dialogs. pfnConfirm is asked about the path the user confirmed
    // with file type nFilterIndex; FALSE keeps the dialog open (it has told
    // the user why). pfnRetype gets the path a change of file type put in
    // the name field and gives the one to show there instead (the same
    // path to keep it).
    std::function<BOOL(const std::string& strPath, int nFilterIndex)> pfnConfirm;
    std::function<std::string(const std::string& strPath)> pfnRetype;
};

// One radio group of a dialog: the id of its first button and the index of
// the checked button (0 = the first). The same record carries a drop-down
// list (its id and the index of the item chosen) and a control's text set
// by the dialog's code (its id, nValue -1, and the text).
struct RADIOGROUP {
    int nFirstId;
    int nValue;
    std::string strText = std::string();
};

class CUiService {
public:
    virtual ~CUiService() = default;
    // Shows text with the buttons of nType; returns IDOK, IDCANCEL, IDYES or IDNO.
    virtual int MessageBox(const char* pszText, UINT nType) = 0;
    // Runs dialog template nIDTemplate modally. radios holds the values to
    // show; on IDOK the service leaves the user's choices in it.
    virtual INT_PTR RunDialog(UINT nIDTemplate, std::vector<RADIOGROUP>& radios) = 0;
    // Runs a file dialog modally. On IDOK, paths holds the chosen full paths
    // (several only with OFN_ALLOWMULTISELECT) and nFilterIndex the chosen
    // file type (one-based). The default shows nothing and cancels.
    virtual INT_PTR RunFileDialog(const FILEDIALOGINFO& /*info*/,
                                  std::vector<std::string>& /*paths*/, int& /*nFilterIndex*/) {
        return IDCANCEL;
    }
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Runs work that may take a while, under the caller's wait cursor. The
    // application's service keeps its windows painted meanwhile (and takes
    // no input); what work throws comes out of this call. work must not
    // use the calling thread's run-wide values or service: it may run on
    // another thread. The default runs it here.
    virtual void RunBusy(const std::function<void()>& work) { work(); }
    // A document's path name was set: the path goes to the top of the recent-file list.
    virtual void AddToRecentFileList(const char* /*pszPath*/) {}
    // A document's title changed: windows showing it are retitled.
    virtual void OnTitleChanged(CDocument* /*pDoc*/) {}
};

// The calling thread's service (a quiet scripted one when none was set).
CUiService& AfxGetUi();
// Makes pUi the calling thread's service (null: back to the default); returns the previous one.
CUiService* AfxSetUi(CUiService* pUi);

int AfxMessageBox(const char* pszText, UINT nType = MB_OK);

// Dialog data exchange: on load the dialog's members are copied into the
// radio groups shown; on save the user's choices are copied back.
class CDataExchange {
public:
    CDataExchange(std::vector<RADIOGROUP>* pRadios, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pRadios(pRadios) {}
    BOOL m_bSaveAndValidate;
    std::vector<RADIOGROUP>* m_pRadios;
};
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// A drop-down list's chosen item, exchanged as a radio group's.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
// Shows text in the control nIDC (a label or a button); nothing comes back.
void DDX_Text(CDataExchange* pDX, int nIDC, const std::string& text);

class CDialog {
public:
    // The service shows every dialog over the window on top (a dialog or the
    // main window), so the owner named here is not kept.
    explicit CDialog(UINT nIDTemplate, CWnd* /*pParentWnd*/ = nullptr)
        : m_nIDTemplate(nIDTemplate) {}
    virtual ~CDialog() = default;
    // Shows the dialog through the thread's service; IDOK or IDCANCEL.
    virtual INT_PTR DoModal();

protected:
    virtual void DoDataExchange(CDataExchange* /*pDX*/) {}

private:
    UINT m_nIDTemplate;
};

// The scoped wait cursor: begins in the constructor, ends in the destructor.
class CWaitCursor {
public:
    CWaitCursor() { AfxGetUi().BeginWaitCursor(); }
    ~CWaitCursor() { AfxGetUi().EndWaitCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Records what would have been shown and answers from queues. An empty
// queue answers a message box with IDOK (IDYES for Yes/No boxes) and a
// dialog with IDOK and its defaults unchanged.
class CScriptedUi : public CUiService {
public:
    struct MESSAGE {
        std::string strText;
        UINT nType;
    };
    struct DIALOGANSWER {
        INT_PTR nResult;
        int nRadio;  // the radio value to choose; -1 keeps the dialog's default
    };
    struct FILEANSWER {
        INT_PTR nResult;
        std::vector<std::string> paths;
        int nFilterIndex;
    };

    int MessageBox(const char* pszText, UINT nType) override;
    INT_PTR RunDialog(UINT nIDTemplate, std::vector<RADIOGROUP>& radios) override;
    // An empty queue cancels the file dialog. An answer the dialog's
    // pfnConfirm refuses is followed by the next, as a user tries again.
    INT_PTR RunFileDialog(const FILEDIALOGINFO& info, std::vector<std::string>& paths,
                          int& nFilterIndex) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void AddToRecentFileList(const char* pszPath) override;

    std::vector<MESSAGE> m_messages;
    std::deque<int> m_messageAnswers;
    std::deque<DIALOGANSWER> m_dialogAnswers;
    std::vector<UINT> m_dialogsShown;
    std::deque<FILEANSWER> m_fileAnswers;
    std::vector<FILEDIALOGINFO> m_fileDialogsShown;
    std::vector<std::string> m_recentFiles;  // most recent first
    int m_nWaitDepth = 0;
    int m_nWaitCursors = 0;
    // Called for every message shown (the converter prints them).
    std::function<void(const char*)> m_onMessage;
};
