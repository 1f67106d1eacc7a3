// Qt's real dialogs as a user meets them: the keyboard after nested boxes,
// the Save dialog's extensions, the Open dialog's filters, the bitmap-type
// question naming its file, the About box, Print Setup.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "document/globals.h"
#include "platform/qt/view.h"
#include "shelltest.h"

namespace {

// Answers the real dialogs as they come up: each step gets the next modal
// window that appears, whatever nests inside what.
class CDialogDriver {
public:
    using STEP = std::function<void(QWidget*)>;
    explicit CDialogDriver(std::vector<STEP> steps) : m_steps(std::move(steps)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(20);
    }
    bool Done() const { return m_nNext == m_steps.size(); }

private:
    void Poll() {
        QWidget* pModal = QApplication::activeModalWidget();
        if (!pModal || pModal == m_pLast || !pModal->isVisible() || Done()) return;
        m_pLast = pModal;
        // A step may run a nested dialog of its own: it runs from a timer of
        // its own, so this one goes on polling meanwhile.
        QPointer<QWidget> pTarget(pModal);
        STEP step = m_steps[m_nNext++];
        QTimer::singleShot(0, [pTarget, step] {
            if (pTarget) step(pTarget);
        });
    }
    std::vector<STEP> m_steps;
    std::size_t m_nNext = 0;
    QWidget* m_pLast = nullptr;
    QTimer m_timer;
};

void ClickButton(QWidget* pDialog, QMessageBox::StandardButton button) {
    auto* pBox = qobject_cast<QMessageBox*>(pDialog);
    ASSERT_NE(pBox, nullptr) << pDialog->metaObject()->className();
    pBox->button(button)->click();
}

std::string Head(const std::string& strPath, std::size_t n) {
    Bytes bytes = ReadBytes(strPath);
    return std::string(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// Chooses file type nFilter (one-based) with the keyboard, as a user would.
void ChooseFilter(QFileDialog* pDialog, int nFilter) {
    auto* pCombo = pDialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(pCombo, nullptr);
    while (pCombo->currentIndex() < nFilter - 1) QTest::keyClick(pCombo, Qt::Key_Down);
    while (pCombo->currentIndex() > nFilter - 1) QTest::keyClick(pCombo, Qt::Key_Up);
}

// Types a name into a file dialog and presses its accept button.
void TypeAndAccept(QWidget* pDialog, const QString& strName, int nFilter = 0) {
    auto* pFile = qobject_cast<QFileDialog*>(pDialog);
    ASSERT_NE(pFile, nullptr) << pDialog->metaObject()->className();
    if (nFilter > 0) ChooseFilter(pFile, nFilter);
    if (!strName.isEmpty()) pFile->findChild<QLineEdit*>("fileNameEdit")->setText(strName);
    pFile->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save)->click();
}

class ShellDialogTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        Main()->show();
        Main()->activateWindow();
        QApplication::setActiveWindow(Main());
        Flush();
    }
    // A texture made by Compress from a bitmap in the scratch folder.
    CPelmorDoc* MakeTexture(const std::string& strName) {
        m_script.m_fileAnswers.push_back({IDOK, {WriteBitmap(strName, 16, 16)}, 1});
        Command(ID_FILE_OPEN);
        Command(ID_COMPRESS);
        return ActiveDoc();
    }
    QWidget* ActiveView() const { return Main()->MDIGetActive()->GetActiveView(); }
};

}  // namespace

// After any dialog, and after a box opened from inside another dialog, the
// keys go to the active document window again (without a click).
TEST_F(ShellDialogTest, KeysGoBackToTheActiveWindowAfterNestedDialogs) {
    MakeTexture("wall.bmp");
    g_bDepthChosen = TRUE;
    struct ROW {
        const char* pszName;
        UINT nCommand;
        std::vector<CDialogDriver::STEP> steps;
    };
    const ROW rows[] = {
        {"Save, a new name, Yes to creating it",
         ID_FILE_SAVE,
         {[](QWidget* p) { TypeAndAccept(p, "new.vqt"); },
          [](QWidget* p) { ClickButton(p, QMessageBox::Yes); }}},
        {"Save, No to creating it, then cancel",
         ID_FILE_SAVE,
         {[](QWidget* p) { TypeAndAccept(p, "other.vqt"); },
          [](QWidget* p) { ClickButton(p, QMessageBox::No); },
          [](QWidget* p) { static_cast<QDialog*>(p)->reject(); }}},
        {"a message over the About box",
         ID_APP_ABOUT,
         {[](QWidget* p) {
              AfxMessageBox("Nested.");
              // The box under it has the keys again.
              QApplication::processEvents();
              EXPECT_EQ(QApplication::activeWindow(), p);
              p->findChild<QPushButton*>("control1")->click();
          },
          [](QWidget* p) { ClickButton(p, QMessageBox::Ok); }}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszName);
        m_pApp->m_ui.SetScript(nullptr);
        CDialogDriver driver(row.steps);
        Command(row.nCommand);
        EXPECT_TRUE(driver.Done());
        Flush();
        EXPECT_EQ(QApplication::activeWindow(), Main());
        EXPECT_EQ(QApplication::focusWidget(), ActiveView());
        // A key reaches its command at once: Ctrl+O asks for its dialog.
        m_pApp->m_ui.SetScript(&m_script);
        std::size_t nShown = m_script.m_fileDialogsShown.size();
        if (QApplication::focusWidget()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        }
        EXPECT_EQ(m_script.m_fileDialogsShown.size(), nShown + 1);
    }
    EXPECT_EQ(Head(m_dir.File("new.vqt"), 4), "0tqv");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("other.vqt")));
}
