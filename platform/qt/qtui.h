#pragma once
// CQtUi: the user-interface service of the application. Message boxes,
// dialog templates, file dialogs and print dialogs are real Qt dialogs
// (Qt's own, never the desktop's); the wait cursor is the application's
// override cursor. A test can hand it a CScriptedUi that answers every
// dialog instead, and hooks that stand in for the print dialogs.

#include <QDialog>
#include <functional>
#include <string>

#include "platform/core/ui.h"

class QPrinter;
class CTemplateDialog;
struct DIALOGDEF;

// What the service asks of the application it serves: the window dialogs
// belong to, where the keyboard goes back after one, the name on message
// boxes, the recent-file list, the windows titled after a document. The
// application object gives it (SetUiHost), so the service needs none of the
// framework's windows.
class CUiHost {
public:
    // The main window; null while there is none.
    virtual QWidget* GetMainWidget() const = 0;
    // The view of the main window's active document window; null when none.
    virtual QWidget* GetActiveViewWidget() const = 0;
    virtual QString GetAppName() const = 0;
    virtual void AddToRecentFileList(const char* pszPathName) = 0;
    // pDoc's title changed: the windows showing it are retitled.
    virtual void OnTitleChanged(CDocument* pDoc) = 0;

protected:
    ~CUiHost() = default;
};
// pHost serves every CQtUi from now on (null: none, and dialogs have no owner).
void SetUiHost(CUiHost* pHost);

class CQtUi : public CUiService {
public:
    int MessageBox(const char* pszText, UINT nType) override;
    INT_PTR RunDialog(UINT nIDTemplate, std::vector<RADIOGROUP>& radios) override;
    INT_PTR RunFileDialog(const FILEDIALOGINFO& info, std::vector<std::string>& paths,
                          int& nFilterIndex) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    // On a thread of its own, while this one repaints.
    void RunBusy(const std::function<void()>& work) override;
    void AddToRecentFileList(const char* pszPath) override;
    void OnTitleChanged(CDocument* pDoc) override;

    // The print dialog (IDOK: print with the printer's settings) and Print
    // Setup (the printer and its page settings, kept for the next print,
    // and the picture's size on the page: one printer dot per pixel, or
    // "Fit to page" when *pbFitToPage is TRUE, which the user may change).
    int DoPrintDialog(QPrinter* pPrinter);
    int DoPrintSetupDialog(QPrinter* pPrinter, BOOL* pbFitToPage);

    // With a script, message boxes and dialogs are answered by it (and recorded there).
    void SetScript(CScriptedUi* pScript) { m_pScript = pScript; }
    std::function<int(QPrinter*)> m_onPrintDialog;
    std::function<int(QPrinter*)> m_onPrintSetupDialog;
    // Called with each dialog made from a template, the template's number
    // and the file it asks about (empty for none), just before it shows:
    // the application may add to it.
    std::function<void(CTemplateDialog&, UINT, const std::string&)> m_onTemplateDialog;

    // The file a document is being read from, while it is: dialogs the
    // reader shows name it (one Open may ask the same question of several
    // files). Empty otherwise.
    void SetSubject(const std::string& strPath) { m_strSubject = strPath; }

private:
    CScriptedUi* m_pScript = nullptr;
    std::string m_strSubject;
};

// Runs a modal dialog under the arrow cursor (it may be asked under the wait
// cursor), then hands the keyboard back: to the dialog that opened it, or
// to the main window's active document window. Window managers do not
// always give the focus back by themselves, above all when a dialog and the
// box it opened close one right after the other.
int ExecModal(QDialog& dialog);
// Gives the keyboard to pOwner when it is a dialog still shown, else to the
// main window and its active document window.
void RestoreKeyboardFocus(QWidget* pOwner);

// A dialog built from a dialog template of the resource tables: its
// controls at their places in dialog units of the dialog's font.
class QRadioButton;

class CTemplateDialog : public QDialog {
    Q_OBJECT
public:
    CTemplateDialog(const DIALOGDEF& def, QWidget* pParent);
    // Checks the buttons the groups name; reads the user's choices back.
    void SetRadios(const std::vector<RADIOGROUP>& radios);
    void GetRadios(std::vector<RADIOGROUP>& radios) const;
    QWidget* GetControl(int nID) const;
    // Adds a line under the controls naming the file the dialog asks about.
    void SetSubject(const QString& strPath);
    // Puts pWidget (made for this dialog) under everything it shows, across
    // its width less the template's margins, and grows the dialog by it.
    void AddBelow(QWidget* pWidget);
    // The radio button of control nID.
    QRadioButton* GetRadio(int nID) const;

private:
    QRect DialogRect(int x, int y, int cx, int cy) const;
    const DIALOGDEF& m_def;
    double m_xUnit = 1;
    double m_yUnit = 1;
    std::vector<std::pair<int, QWidget*>> m_controls;
    std::vector<std::vector<int>> m_groups;  // the control ids of each radio group, in order
};
