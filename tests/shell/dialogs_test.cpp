// Qt's real dialogs as a user meets them: the keyboard after nested boxes,
// the Save dialog's extensions, the Open dialog's filters, the bitmap-type
// question naming its file, the About box, Print Setup.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "document/globals.h"
#include "platform/qt/qtui.h"
#include "platform/qt/view.h"
#include "resources/resources.h"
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
        m_clock.start();
    }
    bool Done() const { return m_nNext == m_steps.size(); }

private:
    void Poll() {
        QWidget* pModal = QApplication::activeModalWidget();
        // A dialog nobody answers would hang the test: close it and say so.
        if (pModal && m_clock.elapsed() > 20000) {
            ADD_FAILURE() << "unanswered " << pModal->metaObject()->className() << " \""
                          << pModal->windowTitle().toStdString() << "\"";
            pModal->close();
            return;
        }
        if (!pModal || !pModal->isVisible() || Done()) return;
        // A dialog that is on top again once the one it opened has closed is no new one.
        for (const QPointer<QWidget>& pSeen : m_seen) {
            if (pSeen == pModal) return;
        }
        m_seen.emplace_back(pModal);
        // A step may run a nested dialog of its own: it runs from a timer of
        // its own, so this one goes on polling meanwhile.
        QPointer<QWidget> pTarget(pModal);
        STEP step = m_steps[m_nNext++];
        QTimer::singleShot(0, [pTarget, step] {
            // As a user, who acts once the dialog has come up and has the keys.
            if (pTarget && !QTest::qWaitForWindowActive(pTarget, 2000)) {
                ADD_FAILURE() << "never active: " << pTarget->windowTitle().toStdString();
            }
            if (pTarget) step(pTarget);
        });
    }
    std::vector<STEP> m_steps;
    std::size_t m_nNext = 0;
    // Cleared as each goes, since the next dialog may take its address.
    std::vector<QPointer<QWidget>> m_seen;
    QTimer m_timer;
    QElapsedTimer m_clock;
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

// Types into the name field as a user would, with the focus in it. A
// folder listing that arrives after the typing selects the suggested file
// again, and a selection wins over the typed name: so a single name is
// typed again until the dialog takes it.
void TypeName(QFileDialog* pDialog, const QString& strName) {
    auto* pEdit = pDialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(pEdit, nullptr);
    pEdit->setFocus();
    pEdit->setText(strName);
    if (strName.startsWith('"')) return;
    const QString strBase = QFileInfo(strName).completeBaseName();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        if (QFileInfo(pDialog->selectedFiles().value(0)).fileName().startsWith(strBase)) {
            return true;
        }
        pEdit->clear();
        pEdit->setText(strName);
        return false;
    }));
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
    if (!strName.isEmpty()) TypeName(pFile, strName);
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
         {[](QWidget* p) {
              // The question comes and is answered inside the click.
              TypeAndAccept(p, "other.vqt");
              EXPECT_TRUE(p->isVisible());
              static_cast<QDialog*>(p)->reject();
          },
          [](QWidget* p) { ClickButton(p, QMessageBox::No); }}},
        {"a message over the About box",
         ID_APP_ABOUT,
         {[](QWidget* p) {
              AfxMessageBox("Nested.");
              // The box under it has the keys again.
              EXPECT_TRUE(QTest::qWaitFor([p] { return QApplication::activeWindow() == p; }));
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

// The Save dialog puts the chosen type's extension on a name typed without
// one and swaps the suggested name's extension with the type (to another
// name where that would be the texture's own source); what is
// written is the kind the name ends in, else the type's (its extension added).
TEST_F(ShellDialogTest, SaveDialogKeepsExtensionsWithTheFileType) {
    MakeTexture("wall.bmp");
    g_bDepthChosen = TRUE;
    m_pApp->m_ui.SetScript(nullptr);
    struct ROW {
        const char* pszTyped;  // null: the suggested name as it stands
        int nFilter;
        bool bTypeFirst;       // the name typed before the type is chosen
        const char* pszShown;  // the name field just before Save
        const char* pszWritten;
        const char* pszMagic;
    };
    const ROW rows[] = {
        // Not the texture's own source, wall.bmp.
        {nullptr, 2, false, "wall_texture.bmp", "wall_texture.bmp", "BM"},
        {nullptr, 1, false, "wall.vqt", "wall.vqt", "0tqv"},
        {"plain", 1, false, "plain", "plain.vqt", "0tqv"},
        {"plain", 2, false, "plain", "plain.bmp", "BM"},
        {"swapped.vqt", 2, true, "swapped.bmp", "swapped.bmp", "BM"},
        {"kept.bmp", 1, false, "kept.bmp", "kept.bmp", "BM"},
        {"two.dots.x", 2, false, "two.dots.x", "two.dots.x.bmp", "BM"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszWritten);
        std::string strShown;
        std::vector<CDialogDriver::STEP> steps = {[&](QWidget* p) {
            auto* pDialog = qobject_cast<QFileDialog*>(p);
            ASSERT_NE(pDialog, nullptr);
            auto* pEdit = pDialog->findChild<QLineEdit*>("fileNameEdit");
            if (row.pszTyped && row.bTypeFirst) TypeName(pDialog, row.pszTyped);
            ChooseFilter(pDialog, row.nFilter);
            if (row.pszTyped && !row.bTypeFirst) TypeName(pDialog, row.pszTyped);
            strShown = pEdit->text().toStdString();
            TypeAndAccept(p, QString());
        }};
        // A new name is asked about, and so is replacing a file (Yes to both).
        steps.push_back([](QWidget* p) { ClickButton(p, QMessageBox::Yes); });
        CDialogDriver driver(steps);
        Command(ID_FILE_SAVE);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(strShown, row.pszShown);
        EXPECT_EQ(Head(m_dir.File(row.pszWritten), std::string(row.pszMagic).size()), row.pszMagic);
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("plain")));
}

// Saving over the texture's own source, typed by hand: the question names
// it, Enter answers No and goes back to the dialog, nothing is written; Yes
// replaces the file.
TEST_F(ShellDialogTest, ReplacingTheSourceAsksAndEnterKeepsIt) {
    MakeTexture("wall.bmp");
    g_bDepthChosen = TRUE;
    const std::string strSource = m_dir.File("wall.bmp");
    const Bytes source = ReadBytes(strSource);
    m_pApp->m_ui.SetScript(nullptr);
    for (bool bReplace : {false, true}) {
        SCOPED_TRACE(bReplace ? "Yes" : "Enter");
        QString strQuestion;
        bool bDefaultNo = false, bDialogStayed = false;
        CDialogDriver driver({[&](QWidget* p) {
                                  TypeAndAccept(p, "wall.bmp", 2);
                                  bDialogStayed = p->isVisible();
                                  if (bDialogStayed) static_cast<QDialog*>(p)->reject();
                              },
                              [&](QWidget* p) {
                                  auto* pBox = qobject_cast<QMessageBox*>(p);
                                  ASSERT_NE(pBox, nullptr);
                                  strQuestion = pBox->text();
                                  bDefaultNo =
                                      pBox->defaultButton() == pBox->button(QMessageBox::No);
                                  if (bReplace) {
                                      pBox->button(QMessageBox::Yes)->click();
                                  } else {
                                      QTest::keyClick(pBox, Qt::Key_Return);
                                  }
                              }});
        Command(ID_FILE_SAVE);
        EXPECT_TRUE(driver.Done());
        EXPECT_EQ(strQuestion.toStdString(),
                  "wall.bmp already exists.\nIt is the picture this texture was made from.\n"
                  "Do you want to replace it?");
        EXPECT_TRUE(bDefaultNo);
        EXPECT_EQ(bDialogStayed, !bReplace);
        EXPECT_EQ(ReadBytes(strSource) == source, !bReplace);
        EXPECT_EQ(Head(strSource, 2), "BM");
    }
}

// The Open dialog's types match extensions in any case.
TEST_F(ShellDialogTest, OpenDialogFiltersIgnoreCase) {
    for (const char* pszName : {"a.bmp", "B.BMP", "c.Bmp", "d.vqt", "E.VQT", "f.txt", "g.PNG"}) {
        WriteBytes(m_dir.File(pszName), {1});
    }
    m_pApp->m_ui.SetScript(nullptr);
    std::vector<QStringList> listed;
    auto list = [&](QFileDialog* pDialog, int nWanted) {
        // The folder is read in the background: wait for all of it.
        auto* pView = pDialog->findChild<QListView*>("listView");
        QStringList names;
        for (int nTry = 0; nTry < 100 && names.size() < nWanted; ++nTry) {
            QTest::qWait(20);
            names.clear();
            QAbstractItemModel* pModel = pView->model();
            for (int i = 0; i < pModel->rowCount(pView->rootIndex()); ++i) {
                names << pModel->index(i, 0, pView->rootIndex()).data().toString();
            }
        }
        names.sort(Qt::CaseInsensitive);
        listed.push_back(names);
    };
    CDialogDriver driver({[&](QWidget* p) {
        auto* pDialog = qobject_cast<QFileDialog*>(p);
        ASSERT_NE(pDialog, nullptr);
        pDialog->setDirectory(QString::fromStdString(m_dir.Path().string()));
        list(pDialog, 6);
        ChooseFilter(pDialog, 2);
        list(pDialog, 3);
        ChooseFilter(pDialog, 3);
        list(pDialog, 1);
        pDialog->reject();
    }});
    Command(ID_FILE_OPEN);
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], (QStringList{"a.bmp", "B.BMP", "c.Bmp", "d.vqt", "E.VQT", "g.PNG"}));
    EXPECT_EQ(listed[1], (QStringList{"a.bmp", "B.BMP", "c.Bmp"}));
    EXPECT_EQ(listed[2], (QStringList{"g.PNG"}));
}

// One Open of several 16-bit bitmaps asks "Open Bitmap As" of each; each
// question names its file.
TEST_F(ShellDialogTest, BitmapTypeQuestionNamesItsFile) {
    WriteBitmap("first_sixteen.bmp", 8, 8, 16);
    WriteBitmap("a_much_longer_name_of_a_sixteen_bit_bitmap_file.bmp", 8, 8, 16);
    m_pApp->m_ui.SetScript(nullptr);
    std::vector<std::string> subjects;
    auto answer = [&](QWidget* p) {
        EXPECT_EQ(p->windowTitle().toStdString(), "Open Bitmap As");
        auto* pLabel = p->findChild<QLabel*>("subject");
        ASSERT_NE(pLabel, nullptr);
        EXPECT_TRUE(pLabel->isVisible());
        EXPECT_TRUE(p->rect().contains(pLabel->geometry()));
        // Inside the dialog, below every other control but the preview.
        for (QWidget* pOther : p->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (pOther != pLabel && pOther->objectName() != "preview") {
                EXPECT_LE(pOther->geometry().bottom(), pLabel->geometry().top());
            }
        }
        EXPECT_LE(pLabel->fontMetrics().horizontalAdvance(pLabel->text()), pLabel->width());
        subjects.push_back(pLabel->text().toStdString());
        p->findChild<QPushButton*>("control1")->click();
    };
    CDialogDriver driver({[&](QWidget* p) {
                              auto* pDialog = qobject_cast<QFileDialog*>(p);
                              ASSERT_NE(pDialog, nullptr);
                              pDialog->setDirectory(QString::fromStdString(m_dir.Path().string()));
                              TypeName(pDialog,
                                       "\"first_sixteen.bmp\" "
                                       "\"a_much_longer_name_of_a_sixteen_bit_bitmap_file.bmp\"");
                              static_cast<QDialog*>(pDialog)->accept();
                          },
                          answer, answer});
    Command(ID_FILE_OPEN);
    EXPECT_TRUE(driver.Done());
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[0], "File: first_sixteen.bmp");
    // Too long for the line: the start and the extension stay.
    EXPECT_EQ(subjects[1].rfind("File: a_much", 0), 0u);
    EXPECT_TRUE(QString::fromStdString(subjects[1]).endsWith("file.bmp"));
    EXPECT_EQ(Docs().size(), 2u);
}

// A picture of other sides than a texture's: the question names its size
// and the rule first, offers each rule's sides and takes an exact size.
TEST_F(ShellDialogTest, ResizeQuestionNamesTheSizeAndTakesAnExactSize) {
    const std::string strPath = WriteBitmap("wide.bmp", 300, 200);
    m_pApp->m_ui.SetScript(nullptr);
    CDialogDriver driver(
        {[&](QWidget* p) {
             auto* pDialog = qobject_cast<QFileDialog*>(p);
             ASSERT_NE(pDialog, nullptr);
             pDialog->setDirectory(QString::fromStdString(m_dir.Path().string()));
             TypeName(pDialog, "wide.bmp");
             static_cast<QDialog*>(pDialog)->accept();
         },
         [&](QWidget* p) {
             EXPECT_EQ(p->windowTitle().toStdString(), "Resize Picture");
             auto* pMessage = p->findChild<QLabel*>("control1012");
             ASSERT_NE(pMessage, nullptr);
             EXPECT_EQ(pMessage->text().toStdString(),
                       strPath +
                           " is 300 x 200 pixels; sides must be powers of two from 1 to 1024. "
                           "Resize it to:");
             const std::pair<const char*, const char*> labels[] = {
                 {"control1008", "&Nearest powers of two: 256 x 256"},
                 {"control1009", "Next &larger: 512 x 256"},
                 {"control1010", "Next &smaller: 256 x 128"}};
             for (const auto& [pszName, pszText] : labels) {
                 auto* pRadio = p->findChild<QRadioButton*>(pszName);
                 ASSERT_NE(pRadio, nullptr);
                 EXPECT_EQ(pRadio->text().toStdString(), pszText);
                 EXPECT_LE(pRadio->sizeHint().width(), pRadio->width());
             }
             EXPECT_TRUE(p->findChild<QRadioButton*>("control1008")->isChecked());
             auto* pWidth = p->findChild<QComboBox*>("control1013");
             auto* pHeight = p->findChild<QComboBox*>("control1014");
             ASSERT_TRUE(pWidth && pHeight);
             EXPECT_EQ(pWidth->currentText().toStdString(), "256");
             p->findChild<QRadioButton*>("control1011")->click();
             pWidth->setCurrentIndex(pWidth->findText("64"));
             pHeight->setCurrentIndex(pHeight->findText("1024"));
             p->findChild<QPushButton*>("control1")->click();
         }});
    Command(ID_FILE_OPEN);
    EXPECT_TRUE(driver.Done());
    ASSERT_NE(ActiveDoc(), nullptr);
    EXPECT_EQ(ActiveDoc()->GetWidth(), 64);
    EXPECT_EQ(ActiveDoc()->GetHeight(), 1024);
}

// "Open Bitmap As" previews the picture read each way; the chosen one is
// pressed, and clicking the other chooses it.
TEST_F(ShellDialogTest, BitmapTypeQuestionPreviewsEachReading) {
    const std::string strPath = WriteBitmap("tiles16.bmp", 8, 8, 16);
    m_pApp->m_ui.SetScript(nullptr);
    QImage previews[2];
    bool bPressedFirst = false, bRadioFollows = false, bBelow = false;
    CDialogDriver driver(
        {[&](QWidget* p) {
             auto* pDialog = qobject_cast<QFileDialog*>(p);
             ASSERT_NE(pDialog, nullptr);
             pDialog->setDirectory(QString::fromStdString(m_dir.Path().string()));
             TypeName(pDialog, "tiles16.bmp");
             static_cast<QDialog*>(pDialog)->accept();
         },
         [&](QWidget* p) {
             auto* p565 = p->findChild<QToolButton*>("preview1009");
             auto* p1555 = p->findChild<QToolButton*>("preview1008");
             ASSERT_TRUE(p565 && p1555);
             EXPECT_EQ(p565->text().toStdString(), "RGB 565");
             EXPECT_EQ(p1555->text().toStdString(), "RGB 1555");
             previews[0] = p565->icon().pixmap(p565->iconSize()).toImage();
             previews[1] = p1555->icon().pixmap(p1555->iconSize()).toImage();
             auto* pRadio565 = p->findChild<QRadioButton*>("control1009");
             auto* pRadio1555 = p->findChild<QRadioButton*>("control1008");
             bPressedFirst = pRadio565->isChecked() == p565->isChecked() &&
                             pRadio1555->isChecked() == p1555->isChecked();
             p1555->click();
             bRadioFollows = pRadio1555->isChecked() && p1555->isChecked();
             const QWidget* pSubject = p->findChild<QLabel*>("subject");
             bBelow = pSubject &&
                      p->rect().contains(p1555->mapTo(p, p1555->rect().bottomRight())) &&
                      p565->mapTo(p, QPoint(0, 0)).y() >= pSubject->geometry().bottom();
             p->findChild<QPushButton*>("control1")->click();
         }});
    Command(ID_FILE_OPEN);
    EXPECT_TRUE(driver.Done());
    EXPECT_TRUE(bPressedFirst);
    EXPECT_TRUE(bRadioFollows);
    EXPECT_TRUE(bBelow);
    ASSERT_NE(ActiveDoc(), nullptr);
    EXPECT_EQ(ActiveDoc()->m_nPixelFormat, PF_RGB1555);
    // The previews are the two readings: the one chosen is the document's picture.
    const QImage opened = ExpectedImage(*ActiveDoc());
    ASSERT_FALSE(previews[1].isNull());
    const int nTimes = previews[1].width() / 8;
    ASSERT_GE(nTimes, 1);
    int nSame = 0, nOther = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const QRgb want = opened.pixel(x, y);
            nSame += (previews[1].pixel(x * nTimes, y * nTimes) | 0xFF000000) == want;
            nOther += (previews[0].pixel(x * nTimes, y * nTimes) | 0xFF000000) == want;
        }
    }
    EXPECT_EQ(nSame, 64);
    EXPECT_LT(nOther, 64);
}

// Print Setup is Qt's print dialog: the printer, and its page settings
// under Properties, kept for the next print, and the picture's size (one
// dot a pixel, or Fit to page); no warning on stderr, also after a print
// to a PDF file.
TEST_F(ShellDialogTest, PrintSetupChoosesPrinterAndPageWithoutWarnings) {
    AddPictureDoc(PF_RGB565, 16, 16);
    std::string strPdf = m_dir.File("first.pdf");
    m_pApp->m_ui.m_onPrintDialog = [&](QPrinter* pPrinter) {
        pPrinter->setOutputFormat(QPrinter::PdfFormat);
        pPrinter->setOutputFileName(QString::fromStdString(strPdf));
        return IDOK;
    };
    Command(ID_FILE_PRINT);
    ASSERT_TRUE(std::filesystem::exists(strPdf));

    static std::vector<std::string> s_warnings;
    s_warnings.clear();
    QtMessageHandler pOld = qInstallMessageHandler(
        [](QtMsgType nType, const QMessageLogContext&, const QString& strText) {
            // The offscreen platform's own remark on every dialog is no fault of ours.
            if (nType != QtDebugMsg && !strText.contains("propagateSizeHints")) {
                s_warnings.push_back(strText.toStdString());
            }
        });
    std::vector<std::string> printers;
    CDialogDriver driver(
        {[&](QWidget* p) {
             auto* pDialog = qobject_cast<QPrintDialog*>(p);
             ASSERT_NE(pDialog, nullptr) << p->metaObject()->className();
             EXPECT_EQ(pDialog->windowTitle().toStdString(), "Print Setup");
             auto* pPrinters = pDialog->findChild<QComboBox*>("printers");
             ASSERT_NE(pPrinters, nullptr);
             EXPECT_TRUE(pPrinters->isVisible());
             for (int i = 0; i < pPrinters->count(); ++i)
                 printers.push_back(pPrinters->itemText(i).toStdString());
             auto* pButtons = pDialog->findChild<QDialogButtonBox*>();
             ASSERT_NE(pButtons, nullptr);
             EXPECT_EQ(pButtons->button(QDialogButtonBox::Ok)->text().toStdString(), "OK");
             auto* pProperties = pDialog->findChild<QPushButton*>("properties");
             ASSERT_NE(pProperties, nullptr);
             EXPECT_TRUE(pProperties->isVisible() && pProperties->isEnabled());
             // One printer dot a pixel unless Fit to page is chosen.
             auto* pDots = pDialog->findChild<QRadioButton*>("dotPerPixel");
             auto* pFit = pDialog->findChild<QRadioButton*>("fitToPage");
             ASSERT_TRUE(pDots && pFit);
             EXPECT_TRUE(pDots->isVisible() && pDots->isChecked());
             EXPECT_TRUE(pFit->isVisible() && !pFit->isChecked());
             EXPECT_EQ(pFit->text().toStdString(), "Fit to page");
             pFit->click();
             pProperties->click();  // the page settings, a dialog of their own
             pButtons->button(QDialogButtonBox::Ok)->click();
         },
         [&](QWidget* p) {
             QRadioButton* pLandscape = nullptr;
             for (auto* pRadio : p->findChildren<QRadioButton*>()) {
                 if (pRadio->text().remove('&') == "Landscape") pLandscape = pRadio;
             }
             ASSERT_NE(pLandscape, nullptr);
             pLandscape->click();
             static_cast<QDialog*>(p)->accept();
         },
         // Qt's print dialog asks before it would replace the PDF file.
         [](QWidget* p) { ClickButton(p, QMessageBox::Yes); }});
    Command(ID_FILE_PRINT_SETUP);
    qInstallMessageHandler(pOld);
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(printers.empty());
    EXPECT_EQ(m_pApp->GetPrinter()->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(m_pApp->m_bFitToPage);
    EXPECT_EQ(s_warnings, std::vector<std::string>{});
}

// Every text of the dialog templates fits its control, in the font the
// dialogs get, and every control lies inside its dialog.
TEST_F(ShellDialogTest, TemplateTextsFitTheirControls) {
    for (UINT nID : {IDD_ABOUTBOX, IDD_BITMAPTYPE, IDD_SAVEDEPTH}) {
        const DIALOGDEF* pDef = FindDialogResource(nID);
        ASSERT_NE(pDef, nullptr);
        CTemplateDialog dialog(*pDef, Main());
        for (std::size_t i = 0; i < pDef->nControls; ++i) {
            const CONTROLDEF& control = pDef->pControls[i];
            SCOPED_TRACE(control.pszText);
            QWidget* pWidget = nullptr;
            for (QWidget* pChild : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (pChild->property("text").toString() == control.pszText ||
                    pChild->property("title").toString() == control.pszText) {
                    pWidget = pChild;
                }
            }
            ASSERT_NE(pWidget, nullptr);
            EXPECT_TRUE(dialog.rect().contains(pWidget->geometry()));
            const int nText =
                pWidget->fontMetrics().horizontalAdvance(QString(control.pszText).remove('&'));
            if (auto* pRadio = qobject_cast<QRadioButton*>(pWidget)) {
                EXPECT_LE(pRadio->sizeHint().width(), pRadio->width());
            } else {
                EXPECT_LE(nText, pWidget->width());
            }
            EXPECT_LE(pWidget->fontMetrics().height(), pWidget->height());
        }
    }
}
