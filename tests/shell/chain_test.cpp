// The application's ways into a texture's chain: a picture of any size
// resized after a question, as pelmor-convert's --resize resizes it.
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
    void CloseAll() {
        while (ActiveDoc()) Command(ID_FILE_CLOSE);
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
