// What the application opens besides its own two kinds: pictures become
// the converter's document (and so its texture, byte for byte), a file is
// opened as what its bytes show, and one of no kind is refused with a
// message.
#include <unistd.h>

#include <QImage>
#include <QStatusBar>
#include <cstdlib>
#include <sstream>

#include "cli/convert.h"
#include "cli/options.h"
#include "document/globals.h"
#include "files/readstatus.h"
#include "shell/appdoc.h"
#include "shelltest.h"

namespace {

class ShellOpenTest : public ShellShownTest {
protected:
    // A picture whose colours tell rows and columns apart; half of it
    // transparent when bAlpha.
    std::string WritePng(const std::string& strName, int nSide, bool bAlpha) {
        QImage image(nSide, nSide, bAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < nSide; ++y) {
            for (int x = 0; x < nSide; ++x) {
                const int nAlpha = bAlpha && x < nSide / 2 ? 0 : 255;
                image.setPixel(x, y, qRgba(x * 13 & 255, y * 29 & 255, (x ^ y) * 7 & 255, nAlpha));
            }
        }
        const std::string strPath = m_dir.File(strName);
        EXPECT_TRUE(image.save(QString::fromStdString(strPath), "PNG"));
        return strPath;
    }
    // Compresses the active picture (opened from strPath) and saves it as
    // the converter's output for the file would be: the same bytes.
    void ExpectTheConvertersTexture(const std::string& strPath, const std::string& strName,
                                    bool bMipmap) {
        Command(bMipmap ? ID_MIPMAP_COMPRESS : ID_COMPRESS);
        ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_TEXTURE);
        const std::string strApp = m_dir.File("app-" + strName + ".vqt");
        m_script.m_fileAnswers.push_back({IDOK, {strApp}, 1});
        Command(ID_FILE_SAVE);
        CONVERTOPTIONS options;
        options.inputs = {strPath};
        options.strOutput = m_dir.File("cli-" + strName + ".vqt");
        options.bMipmap = bMipmap;
        options.nJobs = 1;
        options.bQuiet = true;
        std::ostringstream out, err;
        ASSERT_EQ(RunConvert(options, out, err), 0) << err.str();
        EXPECT_EQ(ReadBytes(strApp), ReadBytes(options.strOutput));
    }
};

}  // namespace

TEST_F(ShellOpenTest, PngMakesTheConvertersTextureByteForByte) {
    struct ROW {
        const char* pszName;
        bool bAlpha;
        int nFormat;  // of the opened picture
        bool bMipmap;
    };
    const ROW rows[] = {{"opaque.png", false, PF_RGB888, false},
                        {"clear.PNG", true, PF_RGB1555, true}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszName);
        const std::string strPng = WritePng(row.pszName, 32, row.bAlpha);
        Open({strPng});
        CPelmorDoc* pPicture = ActiveDoc();
        ASSERT_NE(pPicture, nullptr);
        EXPECT_EQ(pPicture->GetDocKind(), DOC_BITMAP);
        EXPECT_EQ(pPicture->m_nPixelFormat, row.nFormat);
        EXPECT_EQ(pPicture->GetTitle().str(), row.pszName);
        // A PNG says what it holds: no 16-bit question.
        EXPECT_TRUE(m_script.m_dialogsShown.empty());
        ExpectTheConvertersTexture(strPng, row.pszName, row.bMipmap);
    }
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellOpenTest, EveryKindMakesTheConvertersTexture) {
    if (::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string strSource = WritePng("source.png", 32, false);
    for (const char* pszName : {"a.jpg", "a.webp", "a.gif", "a.tga", "rle8.bmp"}) {
        SCOPED_TRACE(pszName);
        const std::string strPath = m_dir.File(pszName);
        const std::string strKind = std::string(pszName) == "rle8.bmp" ? "-colors 64 -type Palette "
                                                                         "-compress RLE BMP3:"
                                                                       : "";
        ASSERT_EQ(std::system(("/usr/bin/convert '" + strSource + "' " + strKind + "'" + strPath +
                               "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        Open({strPath});
        ASSERT_EQ(ActiveDoc()->GetTitle().str(), pszName);
        ExpectTheConvertersTexture(strPath, pszName, false);
    }
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellOpenTest, SoftAlphaIsToldInTheStatusBarOncePerFile) {
    // Alpha 0 and 255 in turn, then every value along each row.
    QImage hard(16, 16, QImage::Format_ARGB32), soft(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            hard.setPixel(x, y, qRgba(x * 16, y * 16, 99, x % 2 ? 255 : 0));
            soft.setPixel(x, y, qRgba(x * 16, y * 16, 99, x * 17));
        }
    }
    ASSERT_TRUE(hard.save(QString::fromStdString(m_dir.File("hard.png")), "PNG"));
    ASSERT_TRUE(soft.save(QString::fromStdString(m_dir.File("sprite.png")), "PNG"));
    QStatusBar* pBar = Main()->statusBar();
    pBar->clearMessage();
    Open({m_dir.File("hard.png")});
    EXPECT_EQ(pBar->currentMessage(), "") << "no soft alpha, nothing to tell";
    Open({m_dir.File("sprite.png")});
    EXPECT_EQ(pBar->currentMessage().toStdString(),
              "sprite.png: warning: " + SoftAlphaWarning(14 * 16).str());
    // The converter says the same of the same file.
    CONVERTOPTIONS options;
    options.inputs = {m_dir.File("sprite.png")};
    options.nJobs = 1;
    std::ostringstream out, err;
    ASSERT_EQ(RunConvert(options, out, err), 0) << err.str();
    EXPECT_NE(
        err.str().find(m_dir.File("sprite.png") + ": warning: " + SoftAlphaWarning(14 * 16).str()),
        std::string::npos)
        << err.str();
    // A file already open is not read again, so it is not told again.
    pBar->clearMessage();
    Open({m_dir.File("sprite.png")});
    EXPECT_EQ(pBar->currentMessage(), "");
    EXPECT_TRUE(m_script.m_messages.empty()) << "a warning, not a message box";
}

TEST_F(ShellOpenTest, FilesOfNoKindAreRefusedAndMisnamedOnesOpenAsWhatTheyAre) {
    const std::string strGood = WriteBitmap("good.bmp", 8, 8);
    WriteBytes(m_dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    WriteBitmap("photo.jpeg", 8, 8);  // a bitmap by its bytes, whatever its name says
    const std::vector<std::string> refused = {m_dir.File("notes.txt"), m_dir.File("missing.txt"),
                                              m_dir.Path().string()};
    std::vector<std::string> paths = refused;
    paths.insert(paths.begin() + 1, strGood);
    paths.push_back(m_dir.File("photo.jpeg"));
    Open(paths);
    std::vector<std::string> expected;
    for (const std::string& strPath : refused)
        expected.push_back(UnknownKindMessage(strPath.c_str()).str());
    EXPECT_EQ(Messages(), expected);
    ASSERT_EQ(Docs().size(), 2u);
    EXPECT_EQ(Docs()[0]->GetTitle().str(), "good.bmp");
    EXPECT_EQ(Docs()[1]->GetTitle().str(), "photo.jpeg");
    EXPECT_EQ(Docs()[1]->GetDocKind(), DOC_BITMAP);
    EXPECT_EQ(m_pApp->GetRecentFileList()->GetCount(), 2);
    EXPECT_NE(expected[0].find("notes.txt"), std::string::npos);
}
