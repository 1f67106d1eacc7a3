// A save never replaces a file without asking: Save, Save As and the
// question about unsaved changes on Close and Exit ask before an existing
// file goes (No is the default and goes back to the dialog), and say so
// when the file is the texture's own source or a document open in a window.
// The file's bytes before and after tell what happened.
#include <filesystem>

#include "document/globals.h"
#include "shelltest.h"

namespace fs = std::filesystem;

namespace {

class ShellReplaceTest : public ShellShownTest {
protected:
    void SetUp() override {
        ShellShownTest::SetUp();
        g_bDepthChosen = TRUE;  // the depth question belongs to the writer's tests
    }
    void Activate(CDocument* pDoc) {
        Main()->MDIActivate(Template()->GetFrames(pDoc).front());
        Flush();
    }
};

std::string Head4(const std::string& strPath) {
    const Bytes bytes = ReadBytes(strPath);
    return std::string(bytes.begin(),
                       bytes.begin() + std::ptrdiff_t(std::min<size_t>(4, bytes.size())));
}

const char s_szQuestionEnd[] = "Do you want to replace it?";

}  // namespace

TEST_F(ShellReplaceTest, EveryWayOfSavingAsksBeforeAFileGoes) {
    enum WAY { SAVE, SAVE_AS, CLOSE, EXIT };
    struct ROW {
        const char* pszCase;
        WAY nWay;
        const char* pszTarget;  // typed in the dialog, in the scratch folder
        int nType;              // 1 texture files, 2 bitmaps
        int nAnswer;            // to the replace question; 0: none is asked
        const char* pszNote;    // the question's middle line, "" for none
    };
    const ROW rows[] = {
        {"Save over the source, No", SAVE, "metal128_24.bmp", 2, IDNO,
         "It is the picture this texture was made from.\n"},
        {"Save As over the source, No", SAVE_AS, "metal128_24.bmp", 1, IDNO,
         "It is the picture this texture was made from.\n"},
        {"a picture open in a window, No", SAVE, "other.bmp", 2, IDNO,
         "It is open in Pelmor, in the window \"other.bmp\".\n"},
        {"an earlier texture, No", SAVE_AS, "old.vqt", 1, IDNO, ""},
        {"the close question, No", CLOSE, "metal128_24.bmp", 2, IDNO,
         "It is the picture this texture was made from.\n"},
        {"Exit, No", EXIT, "old.vqt", 1, IDNO, ""},
        {"an earlier texture, Yes", SAVE, "old.vqt", 1, IDYES, ""},
        {"a new name", SAVE, "new.vqt", 1, 0, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszCase);
        const std::string strSource = WriteBitmap("metal128_24.bmp", 32, 32);
        const std::string strOther = WriteBitmap("other.bmp", 32, 32);
        WriteBytes(m_dir.File("old.vqt"), {'o', 'l', 'd'});
        fs::remove(m_dir.File("new.vqt"));
        Open({strSource, strOther});
        Activate(Template()->FindDocument(strSource.c_str()));
        ASSERT_EQ(ActiveDoc()->GetTitle().str(), "metal128_24.bmp");
        Command(ID_COMPRESS);
        CPelmorDoc* pTexture = ActiveDoc();
        ASSERT_EQ(pTexture->GetDocKind(), DOC_TEXTURE);
        // The source's window is gone; its file is the texture's source still.
        CDocument* pSourceDoc = Template()->FindDocument(strSource.c_str());
        ASSERT_NE(pSourceDoc, nullptr);
        Template()->CloseDocument(pSourceDoc);
        Flush();
        Activate(pTexture);

        const std::string strTarget = m_dir.File(row.pszTarget);
        const Bytes before = fs::exists(strTarget) ? ReadBytes(strTarget) : Bytes{};
        m_script.m_messages.clear();
        if (row.nWay == CLOSE || row.nWay == EXIT) m_script.m_messageAnswers.push_back(IDYES);
        m_script.m_fileAnswers.push_back({IDOK, {strTarget}, row.nType});
        if (row.nAnswer) m_script.m_messageAnswers.push_back(row.nAnswer);
        // After No the dialog is up again: here the user cancels it.
        const UINT nCommands[] = {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_CLOSE, ID_APP_EXIT};
        Command(nCommands[row.nWay]);

        std::vector<std::string> messages = Messages();
        if (row.nWay == CLOSE || row.nWay == EXIT) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.front().rfind("Save changes to ", 0), 0u);
            messages.erase(messages.begin());
        }
        if (row.nAnswer) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], std::string(row.pszTarget) + " already exists.\n" + row.pszNote +
                                       s_szQuestionEnd);
            const UINT nType = m_script.m_messages.back().nType;
            EXPECT_EQ(nType & MB_TYPEMASK, MB_YESNO);
            EXPECT_EQ(nType & MB_DEFMASK, MB_DEFBUTTON2);
        } else {
            EXPECT_TRUE(messages.empty());
        }
        if (row.nAnswer == IDNO) {
            EXPECT_EQ(ReadBytes(strTarget), before);
            // Nothing saved: the texture stays, still unsaved.
            EXPECT_TRUE(pTexture->IsModified());
            EXPECT_TRUE(Main()->isVisible());
        } else {
            EXPECT_EQ(Head4(strTarget), "0tqv");
        }
        for (CPelmorDoc* pDoc : Docs()) pDoc->SetModifiedFlag(FALSE);
        for (CPelmorDoc* pDoc : Docs()) Template()->CloseDocument(pDoc);
        Flush();
        m_script.m_messageAnswers.clear();
        m_script.m_fileAnswers.clear();
    }
}

// After No the dialog comes back: a second name is saved, and the close
// goes on.
TEST_F(ShellReplaceTest, NoGoesBackToTheDialogForAnotherName) {
    const std::string strSource = WriteBitmap("wall.bmp", 16, 16);
    Open({strSource});
    Command(ID_COMPRESS);
    const Bytes source = ReadBytes(strSource);
    m_script.m_messageAnswers = {IDYES, IDNO};
    m_script.m_fileAnswers.push_back({IDOK, {strSource}, 2});
    m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("second.vqt")}, 1});
    Command(ID_FILE_CLOSE);
    EXPECT_EQ(ReadBytes(strSource), source);
    EXPECT_EQ(Head4(m_dir.File("second.vqt")), "0tqv");
    // One dialog, tried twice; the texture saved and closed.
    EXPECT_EQ(m_script.m_fileDialogsShown.size(), 2u);  // Open's, then Save's
    EXPECT_EQ(Docs().size(), 1u);
}
