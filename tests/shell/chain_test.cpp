// The application's ways into a texture's chain: a picture of any size
// resized after a question, as pelmor-convert's --resize resizes it; levels
// of the user's own, as --level gives them.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "shelltest.h"

namespace {

class ShellChainTest : public ShellShownTest {
protected:
    // Opens strPath through the Open command, answering its questions.
    CPelmorDoc* OpenAnswering(const std::string& strPath,
                              std::vector<CScriptedUi::DIALOGANSWER> answers) {
        for (const auto& answer : answers) m_script.m_dialogAnswers.push_back(answer);
        m_script.m_fileAnswers.push_back({IDOK, {strPath}, 1});
        Command(ID_FILE_OPEN);
        return ActiveDoc();
    }
    // Mipmap Compress of the active bitmap, saved; the file's bytes.
    Bytes CompressAndSave(UINT nCommand = ID_MIPMAP_COMPRESS) {
        Command(nCommand);
        const std::string strApp = m_dir.File("app.vqt");
        std::remove(strApp.c_str());  // replacing it would ask first
        m_script.m_fileAnswers.push_back({IDOK, {strApp}, 1});
        Command(ID_FILE_SAVE);
        return ReadBytes(strApp);
    }
    Bytes Converted(std::vector<std::string> args) {
        const std::string strConverted = m_dir.File("converted.vqt");
        args.insert(args.begin(), {"-q", "-f", "1555", "--force", "-o", strConverted});
        EXPECT_EQ(RunConverter(args), "");
        return ReadBytes(strConverted);
    }
    // Closes every window, an unsaved texture without saving it.
    void CloseAll() {
        for (int n = 0; ActiveDoc() && n < 16; ++n) {
            if (ActiveDoc()->IsModified()) m_script.m_messageAnswers.push_back(IDNO);
            Command(ID_FILE_CLOSE);
        }
        ASSERT_EQ(ActiveDoc(), nullptr);
    }
    // Answers the next modal dialog that comes up with answer, as a user
    // would once it has the keys.
    static void WhenDialogShows(std::function<void(QWidget*)> answer) {
        auto* pTimer = new QTimer;
        QObject::connect(pTimer, &QTimer::timeout, [pTimer, answer] {
            QWidget* pModal = QApplication::activeModalWidget();
            if (!pModal || !pModal->isVisible()) return;
            pTimer->stop();
            pTimer->deleteLater();
            EXPECT_TRUE(QTest::qWaitForWindowActive(pModal, 2000));
            answer(pModal);
        });
        pTimer->start(10);
    }
};

}  // namespace

TEST_F(ShellChainTest, PictureOfAnySizeOpensResizedAsTheConverterResizesIt) {
    const std::string strWide = WritePhotoBitmap("wide.bmp", 300, 200);
    const std::string strCutout = WritePhotoBitmap("cutout.bmp", 100, 60, 16);
    struct CASE {
        const std::string& strPath;
        int nRule;  // the question's radio
        const char* pszRule;
        int nWidth, nHeight;
    } const cases[] = {
        {strWide, 0, "nearest", 256, 256},
        {strWide, 1, "up", 512, 256},
        {strWide, 2, "down", 256, 128},
        {strCutout, 0, "nearest", 128, 64},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strPath + " " + c.pszRule);
        m_script.m_dialogsShown.clear();
        // RGB 1555 for the 16-bit file, then the rule.
        std::vector<CScriptedUi::DIALOGANSWER> answers = {{IDOK, c.nRule}};
        if (c.strPath == strCutout) answers.insert(answers.begin(), {IDOK, 0});
        CPelmorDoc* pDoc = OpenAnswering(c.strPath, answers);
        ASSERT_NE(pDoc, nullptr);
        EXPECT_EQ(m_script.m_dialogsShown.back(), UINT(IDD_RESIZE));
        EXPECT_EQ(pDoc->GetWidth(), c.nWidth);
        EXPECT_EQ(pDoc->GetHeight(), c.nHeight);
        EXPECT_EQ(pDoc->GetBitmapInfo()->bmiHeader.biSizeImage,
                  DWORD(c.nWidth * c.nHeight * (c.strPath == strCutout ? 2 : 4)));
        EXPECT_EQ(CompressAndSave(), Converted({"-m", "--resize", c.pszRule, c.strPath}));
        CloseAll();
    }
    // A texture's sides open without the question; cancelling it opens nothing.
    m_script.m_dialogsShown.clear();
    ASSERT_NE(OpenAnswering(WritePhotoBitmap("square.bmp", 64, 32), {}), nullptr);
    EXPECT_TRUE(m_script.m_dialogsShown.empty());
    CloseAll();
    EXPECT_EQ(OpenAnswering(strWide, {{IDCANCEL, -1}}), nullptr);
    EXPECT_TRUE(Docs().empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ShellChainTest, LevelsOfTheUsersOwnMakeTheConvertersTexture) {
    const std::string strPicture = WritePhotoBitmap("photo.bmp", 64, 32);
    const std::string strLevel2 = WritePhotoBitmap("level2.bmp", 16, 8, 16);
    const std::string strWrong = WritePhotoBitmap("wrong.bmp", 16, 16);
    ASSERT_NE(OpenAnswering(strPicture, {}), nullptr);
    // The dialog lists every level below the picture with its size; level 2
    // comes from the Open dialog of its Browse button, RGB 1555 as the
    // question after it says.
    m_script.m_fileAnswers.push_back({IDOK, {strLevel2}, 1});
    m_script.m_dialogAnswers.push_back({IDOK, 0});
    std::vector<std::string> labels;
    WhenDialogShows([&](QWidget* p) {
        EXPECT_EQ(p->windowTitle().toStdString(), "Mipmap Compress with Levels");
        for (QLabel* pLabel : p->findChildren<QLabel*>()) {
            if (pLabel->text().startsWith("Level ")) labels.push_back(pLabel->text().toStdString());
        }
        p->findChild<QPushButton*>("browse2")->click();
        EXPECT_EQ(p->findChild<QLineEdit*>("level2")->text().toStdString(), strLevel2);
        p->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    const Bytes app = CompressAndSave(ID_MIPMAP_COMPRESS_LEVELS);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Level 1: 32 x 16", "Level 2: 16 x 8", "Level 3: 8 x 4",
                                        "Level 4: 4 x 2", "Level 5: 2 x 2"}));
    EXPECT_EQ(app, Converted({"-m", "--level", "2=" + strLevel2, strPicture}));
    EXPECT_NE(app, Converted({"-m", strPicture}));
    EXPECT_TRUE(Messages().empty());
    Command(ID_FILE_CLOSE);

    // A picture of another size than its level's: said, and no texture.
    ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_BITMAP);
    WhenDialogShows([&](QWidget* p) {
        p->findChild<QLineEdit*>("level1")->setText(QString::fromStdString(strWrong));
        p->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    });
    Command(ID_MIPMAP_COMPRESS_LEVELS);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  strWrong + " is 16 x 16 pixels; level 1 of a 64 x 32 picture is 32 x 16"}));
    EXPECT_EQ(Docs().size(), 1u);
    // Cancelled: nothing.
    WhenDialogShows([&](QWidget* p) {
        p->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    });
    Command(ID_MIPMAP_COMPRESS_LEVELS);
    EXPECT_EQ(Docs().size(), 1u);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(ShellChainTest, MipFilterIsKeptInTheProfileAndGivesTheConvertersBytes) {
    const std::string strPhoto = WritePhotoBitmap("photo.bmp", 64, 32);
    const std::string strCutout = WritePhotoBitmap("cutout.bmp", 32, 32, 16);
    struct CASE {
        UINT nID;
        bool bWrap;
        std::vector<std::string> args;
    } const cases[] = {
        {ID_MIPFILTER_LINEAR, false, {"--mip-filter", "linear"}},
        {ID_MIPFILTER_CUBIC, true, {"--mip-filter", "cubic", "--wrap"}},
        {ID_MIPFILTER_KAISER, false, {"--mip-filter", "kaiser"}},
        {ID_MIPFILTER_BOX, false, {}},
    };
    EXPECT_TRUE(Main()->GetAction(ID_MIPFILTER_BOX)->isChecked() || Enabled(ID_MIPFILTER_BOX));
    for (const CASE& c : cases) {
        Command(c.nID);
        Enabled(ID_MIPFILTER_WRAP);
        if (Main()->GetAction(ID_MIPFILTER_WRAP)->isChecked() != c.bWrap)
            Command(ID_MIPFILTER_WRAP);
        for (const std::string& strSource : {strPhoto, strCutout}) {
            SCOPED_TRACE(strSource + " " + std::to_string(c.nID));
            ASSERT_NE(OpenAnswering(strSource, {{IDOK, 0}}), nullptr);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-m", strSource});
            EXPECT_EQ(CompressAndSave(), Converted(args));
            CloseAll();
        }
        // The marks follow the choice.
        for (UINT nID = ID_MIPFILTER_BOX; nID <= ID_MIPFILTER_KAISER; ++nID) {
            Enabled(nID);
            EXPECT_EQ(Main()->GetAction(nID)->isChecked(), nID == c.nID);
        }
    }
    // Kaiser and wrapping, kept across a restart.
    Command(ID_MIPFILTER_KAISER);
    Command(ID_MIPFILTER_WRAP);
    Command(ID_APP_EXIT);
    m_pApp.reset();
    Flush();
    EXPECT_NE(ReadText(m_dir.File("config/Pelmor/pelmor.ini")).find("MipFilter=kaiser\n"),
              std::string::npos);
    Start();
    Enabled(ID_MIPFILTER_KAISER);
    Enabled(ID_MIPFILTER_WRAP);
    EXPECT_TRUE(Main()->GetAction(ID_MIPFILTER_KAISER)->isChecked());
    EXPECT_TRUE(Main()->GetAction(ID_MIPFILTER_WRAP)->isChecked());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ShellChainTest, StatusBarSaysExactAndWhatASpriteShows) {
    // White, which RGB 565 holds: every level exact.
    const std::string strWhite = m_dir.File("white.bmp");
    WriteBytes(strWhite, MakeBmp(64, 64, 24, Bytes(64 * 64 * 3, 0xFF)));
    ASSERT_NE(OpenAnswering(strWhite, {}), nullptr);
    Command(ID_MIPMAP_COMPRESS);
    EXPECT_EQ(Pane(ID_INDICATOR_PICTURE), "64 x 64, texture, 6 levels, Default quality, exact");
    Command(ID_VIEW_NEXT_LEVEL);
    EXPECT_EQ(Pane(ID_INDICATOR_VIEW), "Texture, level 1: 32 x 32, exact, 100%");
    CloseAll();
    // A cutout: the figures over the blocks that show, and the pixels cut,
    // as pelmor-convert prints them.
    const std::string strCutout = WritePhotoBitmap("cutout.bmp", 32, 32, 16);
    ASSERT_NE(OpenAnswering(strCutout, {{IDOK, 0}}), nullptr);
    Command(ID_COMPRESS);
    const std::string strPane = Pane(ID_INDICATOR_PICTURE);
    const std::string strStats =
        RunConverter({"--stats", "-f", "1555", "-o", m_dir.File("c.vqt"), strCutout});
    const size_t nAt = strPane.find("PSNR ");
    ASSERT_NE(nAt, std::string::npos) << strPane;
    EXPECT_NE(strPane.find(" dB over opaque blocks, "), std::string::npos) << strPane;
    EXPECT_NE(strStats.find(strPane.substr(nAt) + ", "), std::string::npos) << strStats;
}
