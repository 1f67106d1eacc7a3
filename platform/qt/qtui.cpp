/*
 * Shows the program's message boxes, template dialogs, file dialogs and print dialogs through Qt
 * and turns their answers into codes such as IDOK and IDCANCEL. A script object, when set, answers
 * message, template and file requests before a widget is made; the print dialogs have callbacks of
 * their own instead. What is shown runs through ExecModal, which sets the cursor and then hands
 * the keyboard back to the owner or the active view. The registered host supplies the main window,
 * the application name and the active view, and may be absent. CTemplateDialog builds its controls
 * from a resource table, and RunDialog carries the choices into and out of it.
 */
#include "platform/qt/qtui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/core/filedialog.h"
#include "platform/qt/commands.h"
#include "resources/resources.h"

namespace {

// Set by SetUiHost and not owned: nothing here deletes it, so the host must stay alive for as long
// as it is registered. Null means no host, which the helpers below allow for.
CUiHost* g_pHost = nullptr;

QWidget* MainWidget() {
    return g_pHost ? g_pHost->GetMainWidget() : nullptr;
}

// A dialog opened from another modal dialog takes that one as its parent, so it stacks above it
// and ExecModal returns the keyboard to it. With neither a modal dialog nor a host the parent is
// null.
QWidget* DialogParent() {
    if (QWidget* pModal = QApplication::activeModalWidget()) return pModal;
    return MainWidget();
}

// Before a host is registered the name comes from the string resource, so early message boxes
// still have a title.
QString AppName() {
    return g_pHost ? g_pHost->GetAppName() : QString(AfxLoadString(AFX_IDS_APP_TITLE).c_str());
}

// "Name (pattern)" as Qt's file dialog reads a filter.
QString QtNameFilter(const std::pair<std::string, std::string>& filter) {
    QString strName = QString::fromStdString(filter.first);
    // Patterns arrive separated by semicolons and Qt wants spaces: "Bitmaps" with "*.bmp;*.dib"
    // becomes "Bitmaps (*.bmp *.dib)". A name that already holds a parenthesis is taken to carry
    // its patterns and is passed on unchanged.
    QString strPattern = QString::fromStdString(filter.second).replace(';', ' ');
    if (strName.contains('(')) return strName;
    return strName + " (" + strPattern + ")";
}

// The extension a filter's first pattern names ("*.vqt" gives "vqt"); none
// for patterns such as "*".
QString FilterExtension(const QString& strFilter) {
    QString strPatterns = strFilter;
    // The last parenthesis is the one wanted, since the name itself may contain others. For "A
    // (*.b)" the size is 7 and nOpen is 2, so three characters from index 3 are taken: "*.b". Text
    // without a closing parenthesis at its end is read as bare patterns.
    const qsizetype nOpen = strFilter.lastIndexOf('(');
    if (nOpen >= 0 && strFilter.endsWith(')')) {
        strPatterns = strFilter.mid(nOpen + 1, strFilter.size() - nOpen - 2);
    }
    const QString strFirst = strPatterns.section(' ', 0, 0, QString::SectionSkipEmpty);
    if (!strFirst.startsWith("*.")) return QString();
    const QString strExtension = strFirst.mid(2);
    // "*.*" passes the test above but leaves "*", which is no extension; the wildcard check turns
    // it into an empty result, and so no default suffix.
    if (strExtension.isEmpty() || strExtension.contains(QRegularExpression("[*?\\[]"))) {
        return QString();
    }
    return strExtension;
}

// Qt's save dialog, asking before a new file is made when the caller wants
// that, and letting the caller refuse the name chosen.
class CSaveFileDialog : public QFileDialog {
public:
    // Both checks are switched off for an open dialog, so RunFileDialog can use the one class for
    // opening and saving.
    CSaveFileDialog(QWidget* pParent, const QString& strCaption, const FILEDIALOGINFO& info)
        : QFileDialog(pParent, strCaption),
          m_bCreatePrompt(!info.bOpenFileDialog && (info.dwFlags & OFN_CREATEPROMPT)),
          m_pfnConfirm(info.bOpenFileDialog ? nullptr : info.pfnConfirm) {}

    // Each early return skips QFileDialog::accept, which leaves the dialog open with the name
    // still in it so that the user can choose again. The question about a new file comes first,
    // then the caller's own check.
    void accept() override {
        QStringList files = selectedFiles();
        if (m_bCreatePrompt && !files.isEmpty() && !QFileInfo::exists(files.front())) {
            QString strText = QString("%1\nThis file does not exist.\nDo you want to create it?")
                                  .arg(QFileInfo(files.front()).fileName());
            QMessageBox box(QMessageBox::Question, windowTitle(), strText,
                            QMessageBox::Yes | QMessageBox::No, this);
            if (ExecModal(box) != QMessageBox::Yes) return;
        }
        if (m_pfnConfirm && !files.isEmpty()) {
            // The caller counts filters from 1. A selected filter missing from the list gives -1 +
            // 1 = 0, which std::max raises to 1.
            const int nFilter = static_cast<int>(nameFilters().indexOf(selectedNameFilter())) + 1;
            if (!m_pfnConfirm(files.front().toStdString(), std::max(1, nFilter))) return;
        }
        QFileDialog::accept();
    }

private:
    BOOL m_bCreatePrompt;
    std::function<BOOL(const std::string&, int)> m_pfnConfirm;
};

}  // namespace

// Every dialog here is run through this function, the question inside CSaveFileDialog included, so
// calls can nest. The owner is held in a QPointer because events handled while the dialog is open
// may delete it; the pointer then reads null and focus goes to the main window.
int ExecModal(QDialog& dialog) {
    QPointer<QWidget> pOwner = dialog.parentWidget();
    // Override cursors stack: the arrow covers a wait cursor set by BeginWaitCursor, and the
    // restore below uncovers it again. The two calls must stay paired.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const int nResult = dialog.exec();
    QGuiApplication::restoreOverrideCursor();
    RestoreKeyboardFocus(pOwner);
    return nResult;
}

// Pass null before the host is destroyed, as the pointer is used without any further check of its
// lifetime.
void SetUiHost(CUiHost* pHost) {
    g_pHost = pHost;
}

// An owner other than the main window, such as a dialog that opened this one, is simply activated
// again. Otherwise the main window gets the keyboard, unless it is hidden or another modal dialog
// is still open, which must keep it.
void RestoreKeyboardFocus(QWidget* pOwner) {
    QWidget* pMain = MainWidget();
    if (pOwner && pOwner != pMain && pOwner->isVisible()) {
        pOwner->window()->activateWindow();
        return;
    }
    if (!pMain || !pMain->isVisible() || QApplication::activeModalWidget()) return;
    pMain->activateWindow();
    // A main widget can only have come from the host, so g_pHost is not null here. Focus goes to
    // the active view so that keys reach the document; the main window takes it when there is no
    // view.
    if (QWidget* pView = g_pHost->GetActiveViewWidget()) {
        pView->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        pMain->setFocus(Qt::ActiveWindowFocusReason);
    }
}

// The reply is one of the ID codes, never a Qt button value. Only the information icon is told
// apart; a request for any other icon shows the warning. A type that is not listed gets a lone OK
// button.
int CQtUi::MessageBox(const char* pszText, UINT nType) {
    if (m_pScript) return m_pScript->MessageBox(pszText, nType);
    QMessageBox::Icon icon = QMessageBox::Warning;
    switch (nType & MB_ICONMASK) {
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        default:
            icon = QMessageBox::Warning;
            break;  // no icon asked: the exclamation
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (nType & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MB_YESNO:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MB_YESNOCANCEL:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
        default:
            break;
    }
    QMessageBox box(icon, AppName(), QString::fromUtf8(pszText), buttons, DialogParent());
    // The second button is Cancel in an OK/Cancel box and No in the Yes/No kinds. With MB_YESNO
    // and MB_DEFBUTTON2, pressing Return therefore answers IDNO.
    if ((nType & MB_DEFMASK) == MB_DEFBUTTON2) {
        box.setDefaultButton((nType & MB_TYPEMASK) == MB_OKCANCEL ? QMessageBox::Cancel
                                                                  : QMessageBox::No);
    }
    int nResult = ExecModal(box);
    switch (nResult) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Ok:
            return IDOK;
        default:
            // Closed by the window's close button: the box's cancel answer.
            return (buttons & QMessageBox::Cancel) ? IDCANCEL
                                                   : ((buttons & QMessageBox::No) ? IDNO : IDOK);
    }
}

// Returns -1 when the template does not exist, IDCANCEL when the dialog is dismissed and IDOK
// otherwise. The radios are written back only on IDOK, so a cancelled dialog leaves the caller's
// values as they were.
INT_PTR CQtUi::RunDialog(UINT nIDTemplate, std::vector<RADIOGROUP>& radios) {
    if (m_pScript) return m_pScript->RunDialog(nIDTemplate, radios);
    const DIALOGDEF* pDef = FindDialogResource(nIDTemplate);
    if (!pDef) return -1;
    CTemplateDialog dialog(*pDef, DialogParent());
    dialog.SetRadios(radios);
    if (!m_strSubject.empty()) dialog.SetSubject(QString::fromStdString(m_strSubject));
    // Runs after the choices and the subject line are in place and before the dialog is shown, so
    // the callback can still add to it, for instance with AddBelow.
    if (m_onTemplateDialog) m_onTemplateDialog(dialog, nIDTemplate, m_strSubject);
    int nResult = ExecModal(dialog);
    if (nResult != QDialog::Accepted) return IDCANCEL;
    dialog.GetRadios(radios);
    return IDOK;
}

// nFilterIndex counts from 1, both in and out. On IDCANCEL neither it nor paths has been changed.
INT_PTR CQtUi::RunFileDialog(const FILEDIALOGINFO& info, std::vector<std::string>& paths,
                             int& nFilterIndex) {
    if (m_pScript) return m_pScript->RunFileDialog(info, paths, nFilterIndex);
    QString strCaption = info.strCaption.empty()
                             ? QString(info.bOpenFileDialog ? "Open" : "Save As")
                             : QString::fromStdString(info.strCaption);
    CSaveFileDialog dialog(DialogParent(), strCaption, info);
    // The lookup of "fileNameEdit" below depends on the widgets of Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // "Bitmaps (*.bmp)" lists SKY.BMP too.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    QStringList filters;
    for (const auto& filter : info.filters) filters << QtNameFilter(filter);
    if (filters.isEmpty()) filters << "All Files (*)";
    dialog.setNameFilters(filters);
    // The filters must already be set for one to be selected. An index outside 1 to the number of
    // filters leaves the dialog's own first choice.
    if (nFilterIndex >= 1 && nFilterIndex <= filters.size())
        dialog.selectNameFilter(filters[nFilterIndex - 1]);
    if (info.bOpenFileDialog) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode((info.dwFlags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles
                                                                 : QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !(info.dwFlags & OFN_OVERWRITEPROMPT));
        // A name typed without an extension gets the chosen type's; the dialog
        // itself swaps the extension of the name shown when the type changes.
        dialog.setDefaultSuffix(FilterExtension(dialog.selectedNameFilter()));
        // The dialog has swapped the name's extension by the time this runs.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, &info](const QString& strFilter) {
                             dialog.setDefaultSuffix(FilterExtension(strFilter));
                             auto* pEdit = dialog.findChild<QLineEdit*>("fileNameEdit");
                             // pfnRetype gets the full path and may answer with another one. An
                             // empty name field has nothing to retype.
                             if (!info.pfnRetype || !pEdit || pEdit->text().isEmpty()) return;
                             const QString strPath =
                                 dialog.directory().absoluteFilePath(pEdit->text());
                             const QString strWanted =
                                 QString::fromStdString(info.pfnRetype(strPath.toStdString()));
                             // Only the file name is put back into the field, so the directory
                             // shown stays. An unchanged path leaves the text and its cursor
                             // alone.
                             if (strWanted != strPath) {
                                 pEdit->setText(QFileInfo(strWanted).fileName());
                             }
                         });
    }
    // The initial directory is applied first so that a directory given with the initial name
    // overrides it. QFileInfo reports the path of a bare name as ".": "sky.bmp" stays in the
    // initial directory, while "pics/sky.bmp" moves the dialog to pics.
    if (!info.strInitialDir.empty() &&
        QFileInfo(QString::fromStdString(info.strInitialDir)).isDir())
        dialog.setDirectory(QString::fromStdString(info.strInitialDir));
    if (!info.strInitialName.empty()) {
        QFileInfo initial(QString::fromStdString(info.strInitialName));
        if (initial.path() != ".") dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    int nResult = ExecModal(dialog);
    if (nResult != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    paths.clear();
    for (const QString& strFile : dialog.selectedFiles()) paths.push_back(strFile.toStdString());
    nFilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    // A filter that is not found gives 0 above; the caller is promised at least 1.
    if (nFilterIndex < 1) nFilterIndex = 1;
    return IDOK;
}

// Each call needs one matching EndWaitCursor, since the cursors stack. Unlike the dialogs, the
// cursor is set even when a script is present, and the script is told as well.
void CQtUi::BeginWaitCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_pScript) m_pScript->BeginWaitCursor();
}

void CQtUi::EndWaitCursor() {
    QGuiApplication::restoreOverrideCursor();
    if (m_pScript) m_pScript->EndWaitCursor();
}

// Runs work on a second thread while this one handles events, and returns only when work has
// ended. An exception thrown by work reaches the caller as if work had been called directly. Since
// work normally runs off the GUI thread, it must not touch widgets. Without an application object,
// or when no thread can be started, it runs on the calling thread.
void CQtUi::RunBusy(const std::function<void()>& work) {
    if (!qApp) {
        work();
        return;
    }
    // Paint and window events go on being handled, so the windows stay
    // drawn; keys and clicks wait for the end, so no command can start.
    QEventLoop loop;
    std::exception_ptr pError;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                work();
            } catch (...) {
                // An exception leaving the thread's function would end the program, so it is
                // carried across in pError.
                pError = std::current_exception();
            }
            // Queued, so the quit is handled by the loop itself. If work ends before loop.exec
            // starts, the event waits for it; a direct call at that moment would be lost and the
            // loop would never end.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: done here, unpainted for the while.
        work();
        return;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The thread uses local variables of this function, so it must have ended before they go. The
    // join also makes pError readable here.
    worker.join();
    if (pError) std::rethrow_exception(pError);
}

// Host and script are both told; neither replaces the other.
void CQtUi::AddToRecentFileList(const char* pszPath) {
    if (g_pHost) g_pHost->AddToRecentFileList(pszPath);
    if (m_pScript) m_pScript->AddToRecentFileList(pszPath);
}

void CQtUi::OnTitleChanged(CDocument* pDoc) {
    if (g_pHost) g_pHost->OnTitleChanged(pDoc);
}

// A callback, when set, replaces the dialog and its result is returned as it is. Otherwise the
// dialog stores the user's choices in pPrinter.
int CQtUi::DoPrintDialog(QPrinter* pPrinter) {
    if (m_onPrintDialog) return m_onPrintDialog(pPrinter);
    QPrintDialog dialog(pPrinter, DialogParent());
    // One page is all there is to print.
    dialog.setMinMax(1, 1);
    return ExecModal(dialog) == QDialog::Accepted ? IDOK : IDCANCEL;
}

// pbFitToPage carries the picture size in and out: its value picks the radio button checked at the
// start, and it is written only when the dialog is accepted. Null leaves the size choice out.
int CQtUi::DoPrintSetupDialog(QPrinter* pPrinter, BOOL* pbFitToPage) {
    if (m_onPrintSetupDialog) return m_onPrintSetupDialog(pPrinter);
    // Qt's print dialog chooses the printer (or a PDF file), and its
    // Properties the paper, orientation and margins; nothing is printed from
    // it. Qt's page-setup dialog alone offers no printer, and refuses the
    // PDF printer a print to file leaves behind.
    QPrintDialog dialog(pPrinter, DialogParent());
    dialog.setWindowTitle("Print Setup");
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (auto* pButtons = dialog.findChild<QDialogButtonBox*>()) {
        // Accepting only keeps the settings, so the button must not suggest that printing starts.
        if (QPushButton* pOk = pButtons->button(QDialogButtonBox::Ok)) pOk->setText("OK");
    }
    // The picture's size on the page, above the buttons.
    QRadioButton* pFit = nullptr;
    if (pbFitToPage) {
        auto* pGroup = new QGroupBox("Picture size", &dialog);
        pGroup->setObjectName("pictureSize");
        auto* pRows = new QVBoxLayout(pGroup);
        // Radio buttons with the same parent exclude each other, so checking pFit alone at the end
        // tells which was chosen.
        auto* pDots = new QRadioButton("One printer dot per pixel", pGroup);
        pDots->setObjectName("dotPerPixel");
        pFit = new QRadioButton("Fit to page", pGroup);
        pFit->setObjectName("fitToPage");
        pRows->addWidget(pDots);
        pRows->addWidget(pFit);
        (*pbFitToPage ? pFit : pDots)->setChecked(true);
        if (auto* pLayout = qobject_cast<QBoxLayout*>(dialog.layout())) {
            // Inserted before the last item, which holds the buttons: with three items the index
            // is 2. An empty layout would give -1, hence the limit of 0.
            pLayout->insertWidget(std::max(0, pLayout->count() - 1), pGroup);
        } else if (dialog.layout()) {
            dialog.layout()->addWidget(pGroup);
        }
    }
    if (ExecModal(dialog) != QDialog::Accepted) return IDCANCEL;
    if (pFit) *pbFitToPage = pFit->isChecked();
    return IDOK;
}

// --- CTemplateDialog ---

CTemplateDialog::CTemplateDialog(const DIALOGDEF& def, QWidget* pParent)
    : QDialog(pParent), m_def(def) {
    setWindowTitle(def.pszCaption);
    setObjectName(QString("dialog%1").arg(def.nID));
    // Dialog units: a quarter of the font's average character width across,
    // an eighth of its height down.
    QFontMetrics metrics(font());
    const QString strAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The advance of all 52 letters is averaged, then quartered. An alphabet 416 pixels wide gives
    // 416 / 52 / 4 = 2 pixels a unit. Both units must be set before the first DialogRect call, and
    // they stay fractional so that rounding happens only there.
    m_xUnit = metrics.horizontalAdvance(strAlphabet) / 52.0 / 4.0;
    m_yUnit = metrics.height() / 8.0;
    auto rect = [this](int x, int y, int cx, int cy) { return DialogRect(x, y, cx, cy); };
    setFixedSize(rect(0, 0, def.cx, def.cy).size());
    QButtonGroup* pGroup = nullptr;
    for (std::size_t i = 0; i < def.nControls; ++i) {
        const CONTROLDEF& control = def.pControls[i];
        QWidget* pWidget = nullptr;
        switch (control.nKind) {
            case CK_DEFPUSHBUTTON:
            case CK_PUSHBUTTON: {
                auto* pButton = new QPushButton(control.pszText, this);
                pButton->setDefault(control.nKind == CK_DEFPUSHBUTTON);
                pButton->setAutoDefault(control.nKind == CK_DEFPUSHBUTTON);
                // Every push button except the cancel one accepts the dialog, so RunDialog reports
                // IDOK for all of them.
                if (control.nID == IDCANCEL_CONTROL) {
                    connect(pButton, &QPushButton::clicked, this, &QDialog::reject);
                } else {
                    connect(pButton, &QPushButton::clicked, this, &QDialog::accept);
                }
                pWidget = pButton;
                break;
            }
            case CK_GROUPBOX:
                pWidget = new QGroupBox(control.pszText, this);
                break;
            case CK_RADIOFIRST:
            case CK_RADIO: {
                auto* pRadio = new QRadioButton(control.pszText, this);
                // A group runs from its first radio button to the next CK_RADIOFIRST, even across
                // other kinds of control. A plain CK_RADIO with no group before it starts one, so
                // m_groups is not empty below.
                if (control.nKind == CK_RADIOFIRST || !pGroup) {
                    pGroup = new QButtonGroup(this);
                    m_groups.emplace_back();
                }
                // The size before the push is the button's index from 0, the same number that
                // nValue holds in SetRadios and GetRadios.
                pGroup->addButton(pRadio, static_cast<int>(m_groups.back().size()));
                m_groups.back().push_back(control.nID);
                pWidget = pRadio;
                break;
            }
            case CK_LTEXT: {
                auto* pLabel = new QLabel(this);
                // Plain text keeps characters such as "<" from being read as markup, also when
                // SetRadios puts in another text later.
                pLabel->setTextFormat(Qt::PlainText);
                pLabel->setWordWrap(true);
                pLabel->setText(control.pszText);
                pWidget = pLabel;
                break;
            }
            case CK_COMBOBOX: {
                auto* pCombo = new QComboBox(this);
                // One string holds all the entries: "A|B|C" makes three, with indexes 0 to 2.
                pCombo->addItems(QString(control.pszText).split('|'));
                pWidget = pCombo;
                break;
            }
        }
        pWidget->setGeometry(rect(control.x, control.y, control.cx, control.cy));
        pWidget->setObjectName(QString("control%1").arg(control.nID));
        m_controls.emplace_back(control.nID, pWidget);
        // Group boxes stay at the bottom of the stack. One listed after its radio buttons would
        // otherwise lie over them and take their clicks.
        if (pWidget->isWidgetType() && control.nKind != CK_GROUPBOX) pWidget->raise();
    }
    // Tab order follows the template, so the radio group's first id comes first.
    QWidget* pPrevious = nullptr;
    for (auto& [nID, pWidget] : m_controls) {
        if (pWidget->focusPolicy() == Qt::NoFocus) continue;
        if (pPrevious) setTabOrder(pPrevious, pWidget);
        pPrevious = pWidget;
    }
}

// Turns dialog units into pixels, rounding each number by itself. With units of 2 pixels across
// and down, (7, 10, 50, 14) becomes (14, 20, 100, 28).
QRect CTemplateDialog::DialogRect(int x, int y, int cx, int cy) const {
    return QRect(qRound(x * m_xUnit), qRound(y * m_yUnit), qRound(cx * m_xUnit),
                 qRound(cy * m_yUnit));
}

// Sets the height from the template, not from the present size, so it must run before AddBelow;
// otherwise the room AddBelow made would be taken away again.
void CTemplateDialog::SetSubject(const QString& strPath) {
    // The line lines up with the leftmost control and keeps the same margin
    // on the right; the dialog grows by it.
    int nLeft = m_def.cx;
    for (std::size_t i = 0; i < m_def.nControls; ++i) nLeft = std::min(nLeft, m_def.pControls[i].x);
    // The line starts 3 units above the template's bottom edge and is 10 high, so it ends at cy +
    // 7; the new height of cy + 10 leaves 3 units below it. With cx 200 and the leftmost control
    // at 7, it is 200 - 14 = 186 units wide.
    const QRect line = DialogRect(nLeft, m_def.cy - 3, m_def.cx - 2 * nLeft, 10);
    auto* pLabel = new QLabel(this);
    pLabel->setObjectName("subject");
    pLabel->setTextFormat(Qt::PlainText);
    const QString strText = "File: " + QFileInfo(strPath).fileName();
    // A long name keeps its start and its extension.
    pLabel->setText(pLabel->fontMetrics().elidedText(strText, Qt::ElideMiddle, line.width()));
    // The shortened label shows only the file name, so the full path is kept in the tooltip.
    pLabel->setToolTip(strPath);
    pLabel->setGeometry(line);
    setFixedSize(width(), DialogRect(0, 0, 0, m_def.cy + 10).height());
}

// Works from the present height, so several widgets stack downwards in the order of the calls.
// pWidget must already be a child of this dialog, because its geometry is set without giving it a
// parent.
void CTemplateDialog::AddBelow(QWidget* pWidget) {
    int nLeft = m_def.cx;
    for (std::size_t i = 0; i < m_def.nControls; ++i) nLeft = std::min(nLeft, m_def.pControls[i].x);
    const int nMargin = DialogRect(nLeft, 0, 0, 0).x();
    const int nWidth = width() - 2 * nMargin;
    // heightForWidth is positive only for widgets whose height depends on their width, such as
    // wrapped labels; others use their size hint.
    const int nHeight = pWidget->heightForWidth(nWidth) > 0 ? pWidget->heightForWidth(nWidth)
                                                            : pWidget->sizeHint().height();
    pWidget->setGeometry(nMargin, height(), nWidth, nHeight);
    pWidget->show();
    setFixedSize(width(), height() + nHeight + nMargin / 2);
}

// Null both when the id is unknown and when the control is not a radio button.
QRadioButton* CTemplateDialog::GetRadio(int nID) const {
    return qobject_cast<QRadioButton*>(GetControl(nID));
}

// The first match in template order wins when ids repeat.
QWidget* CTemplateDialog::GetControl(int nID) const {
    for (auto& [n, pWidget] : m_controls) {
        if (n == nID) return pWidget;
    }
    return nullptr;
}

// What an entry does depends on its control. One with text only replaces the text of a label or
// button, and its nValue is not used. A combo box takes nValue as its index. For anything else,
// nFirstId must be the first id of a radio group.
void CTemplateDialog::SetRadios(const std::vector<RADIOGROUP>& radios) {
    for (const RADIOGROUP& radio : radios) {
        QWidget* pControl = GetControl(radio.nFirstId);
        if (!radio.strText.empty()) {
            const QString strText = QString::fromStdString(radio.strText);
            if (auto* pLabel = qobject_cast<QLabel*>(pControl)) pLabel->setText(strText);
            if (auto* pButton = qobject_cast<QAbstractButton*>(pControl)) pButton->setText(strText);
            continue;
        }
        if (auto* pCombo = qobject_cast<QComboBox*>(pControl)) {
            if (radio.nValue >= 0 && radio.nValue < pCombo->count())
                pCombo->setCurrentIndex(radio.nValue);
            continue;
        }
        for (const std::vector<int>& group : m_groups) {
            if (group.empty() || group.front() != radio.nFirstId) continue;
            // With a group of ids 10, 11 and 12, an nValue of 1 checks control 11. A value outside
            // the group, such as -1, leaves the buttons as they are.
            if (radio.nValue >= 0 && radio.nValue < static_cast<int>(group.size())) {
                if (auto* pButton = qobject_cast<QRadioButton*>(GetControl(group[radio.nValue]))) {
                    pButton->setChecked(true);
                }
            }
        }
    }
}

// The counterpart of SetRadios, finding controls by the same ids. An entry that names neither a
// combo box nor the first button of a group keeps its nValue.
void CTemplateDialog::GetRadios(std::vector<RADIOGROUP>& radios) const {
    for (RADIOGROUP& radio : radios) {
        if (auto* pCombo = qobject_cast<QComboBox*>(GetControl(radio.nFirstId))) {
            radio.nValue = pCombo->currentIndex();
            continue;
        }
        for (const std::vector<int>& group : m_groups) {
            if (group.empty() || group.front() != radio.nFirstId) continue;
            // Stays -1 when no button of the group is checked, which SetRadios in turn ignores.
            radio.nValue = -1;
            for (std::size_t i = 0; i < group.size(); ++i) {
                auto* pButton = qobject_cast<QRadioButton*>(GetControl(group[i]));
                if (pButton && pButton->isChecked()) radio.nValue = static_cast<int>(i);
            }
        }
    }
}
