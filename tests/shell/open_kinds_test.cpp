// What the application opens besides its own two kinds: PNG pictures become
// the converter's document (and so its texture, byte for byte), and a name
// of no kind that opens is refused with a message.
#include <QImage>
#include <sstream>

#include "cli/convert.h"
#include "cli/options.h"
#include "document/globals.h"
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
        Command(row.bMipmap ? ID_MIPMAP_COMPRESS : ID_COMPRESS);
        ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_TEXTURE);
        const std::string strApp = m_dir.File(std::string("app-") + row.pszName + ".vqt");
        m_script.m_fileAnswers.push_back({IDOK, {strApp}, 1});
        Command(ID_FILE_SAVE);

        CONVERTOPTIONS options;
        options.inputs = {strPng};
        options.strOutput = m_dir.File(std::string("cli-") + row.pszName + ".vqt");
        options.bMipmap = row.bMipmap;
        options.nJobs = 1;
        options.bQuiet = true;
        std::ostringstream out, err;
        ASSERT_EQ(RunConvert(options, out, err), 0) << err.str();
        EXPECT_EQ(ReadBytes(strApp), ReadBytes(options.strOutput));
    }
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellOpenTest, NamesOfNoKindAreRefusedByName) {
    const std::string strGood = WriteBitmap("good.bmp", 8, 8);
    WriteBytes(m_dir.File("notes.txt"), {'B', 'M'});
    WriteBitmap("photo.jpeg", 8, 8);  // a bitmap by content, not by name
    const std::vector<std::string> refused = {m_dir.File("notes.txt"), m_dir.File("photo.jpeg"),
                                              m_dir.File("missing.txt"), m_dir.Path().string()};
    std::vector<std::string> paths = refused;
    paths.insert(paths.begin() + 1, strGood);
    Open(paths);
    std::vector<std::string> expected;
    for (const std::string& strPath : refused)
        expected.push_back(UnknownKindMessage(strPath.c_str()).str());
    EXPECT_EQ(Messages(), expected);
    ASSERT_EQ(Docs().size(), 1u);
    EXPECT_EQ(Docs()[0]->GetTitle().str(), "good.bmp");
    EXPECT_EQ(m_pApp->GetRecentFileList()->GetCount(), 1);
    EXPECT_NE(expected[0].find("notes.txt"), std::string::npos);
}
