// Save, Save As and the question about unsaved changes on Close and Exit
// all show the Save dialog, and each writes the kind the dialog's type
// chose; a name that says its kind gets that kind, whatever an earlier save
// of the run chose.
#include <filesystem>

#include "document/globals.h"
#include "platform/core/filedialog.h"
#include "shell/savedialog.h"
#include "shelltest.h"

namespace fs = std::filesystem;

namespace {

// Clamping n to the file's size keeps the range inside the buffer, so a short or empty file gives
// a shorter string and a failed comparison.
std::string Head(const std::string& strPath, std::size_t n) {
    const Bytes bytes = ReadBytes(strPath);
    return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(n, bytes.size())));
}

}  // namespace

TEST(SaveTargetTest, TheNameSaysTheKindElseTheTypeAddsItsExtension) {
    struct ROW {
        const char* pszChosen;
        BOOL bBitmapType;
        const char* pszTarget;
    };
    // "/p/door." gains no second dot, "/p/door.BMP" counts as a bitmap name in capitals and is
    // kept as typed, and "/p/door.png" names neither kind, so the type's extension goes after it.
    // The dot in "/p/v1.2" belongs to a folder and does not count as an extension.
    const ROW rows[] = {
        {"/p/door", FALSE, "/p/door.vqt"},           {"/p/door", TRUE, "/p/door.bmp"},
        {"/p/door.", TRUE, "/p/door.bmp"},           {"/p/door.vqt", TRUE, "/p/door.vqt"},
        {"/p/door.BMP", FALSE, "/p/door.BMP"},       {"/p/door.png", TRUE, "/p/door.png.bmp"},
        {"/p/v1.2/door", FALSE, "/p/v1.2/door.vqt"},
    };
    for (const ROW& row : rows) {
        EXPECT_EQ(SaveTargetOf(row.pszChosen, row.bBitmapType).str(), row.pszTarget)
            << row.pszChosen;
    }
}

// Four ways, two earlier types and five choices make 40 rounds, each with an application of its
// own. The scratch folder is shared by them all, so a round first removes the files it is about to
// write.
TEST_F(ShellTest, EverySaveWritesTheKindChosenOrNamed) {
    enum WAY { SAVE, SAVE_AS, CLOSE, EXIT };
    struct CHOICE {
        const char* pszTyped;
        int nType;  // 1 texture files, 2 bitmaps
        const char* pszWritten;
        const char* pszMagic;
    };
    const CHOICE choices[] = {
        {"bare", 1, "bare.vqt", "0tqv"},       {"bare", 2, "bare.bmp", "BM"},
        {"door.vqt", 2, "door.vqt", "0tqv"},   {"door.bmp", 1, "door.bmp", "BM"},
        {"door.png", 2, "door.png.bmp", "BM"},
    };
    const std::vector<std::pair<std::string, std::string>> saveFilters = {
        {"VQ Texture Files (*.vqt)", "*.vqt"}, {"Bitmaps (*.bmp)", "*.bmp"}};
    const std::string strSource = WriteBitmap("src.bmp", 8, 8);
    for (WAY way : {SAVE, SAVE_AS, CLOSE, EXIT}) {
        for (int nEarlierType : {1, 2}) {
            for (const CHOICE& choice : choices) {
                const std::string strCase = std::to_string(way) + "/" +
                                            std::to_string(nEarlierType) + "/" + choice.pszWritten;
                Start();
                Main()->show();
                g_bDepthChosen = TRUE;  // the depth question belongs to the writer's tests
                m_script.m_fileAnswers.push_back({IDOK, {strSource}, 1});
                Command(ID_FILE_OPEN);
                // An earlier texture of the run saved with the other type first.
                Command(ID_COMPRESS);
                CPelmorDoc* pEarlier = ActiveDoc();
                // A new file each time: replacing one asks first (replace_test.cpp).
                fs::remove(m_dir.File("earlier.vqt"));
                fs::remove(m_dir.File("earlier.bmp"));
                // The bare name leaves the kind to the type: 1 writes earlier.vqt, 2 writes
                // earlier.bmp. This is the choice that must not leak into the save under test.
                m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("earlier")}, nEarlierType});
                Command(ID_FILE_SAVE);
                pEarlier->SetModifiedFlag(FALSE);
                Template()->CloseDocument(pEarlier);
                Flush();
                // With the earlier texture closed the source picture is active again, so the
                // second compress starts from the same picture.
                ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_BITMAP) << strCase;
                Command(ID_COMPRESS);
                CPelmorDoc* pTexture = ActiveDoc();
                ASSERT_EQ(pTexture->GetDocKind(), DOC_TEXTURE) << strCase;

                const std::string strWritten = m_dir.File(choice.pszWritten);
                // Another round may have left this name behind. Its replace question would have no
                // queued answer and would upset the message count below.
                fs::remove(strWritten);
                // Open and the earlier save have already recorded their dialogs; clearing them
                // lets the check below count this save's alone.
                m_script.m_fileDialogsShown.clear();
                m_script.m_fileAnswers.push_back(
                    {IDOK, {m_dir.File(choice.pszTyped)}, choice.nType});
                // Listed in the order of WAY, whose values index the array.
                const UINT nCommands[] = {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_CLOSE,
                                          ID_APP_EXIT};
                // Close and Exit ask about the unsaved texture first; Yes leads on to the Save
                // dialog.
                if (way == CLOSE || way == EXIT) m_script.m_messageAnswers.push_back(IDYES);
                Command(nCommands[way]);

                ASSERT_EQ(m_script.m_fileDialogsShown.size(), 1u) << strCase;
                const FILEDIALOGINFO& info = m_script.m_fileDialogsShown[0];
                EXPECT_FALSE(info.bOpenFileDialog) << strCase;
                EXPECT_EQ(info.filters, saveFilters) << strCase;
                // The proposed name is the source's with the texture extension, even when the
                // earlier save chose bitmaps.
                EXPECT_EQ(info.strInitialName, m_dir.File("src.vqt")) << strCase;
                // Cut to the magic's own length: two bytes for "BM", four for "0tqv".
                EXPECT_EQ(Head(strWritten, 4).substr(0, std::string(choice.pszMagic).size()),
                          choice.pszMagic)
                    << strCase;
                // For "bare" written as "bare.vqt", nothing may appear under the name as typed.
                if (std::string(choice.pszTyped) != choice.pszWritten) {
                    EXPECT_FALSE(fs::exists(m_dir.File(choice.pszTyped))) << strCase;
                }
                // The source picture is the one document left.
                if (way == CLOSE) {
                    EXPECT_EQ(Docs().size(), 1u) << strCase;
                }
                if (way == EXIT) {
                    EXPECT_FALSE(Main()->isVisible()) << strCase;
                }
                EXPECT_TRUE(m_script.m_messages.size() == (way == CLOSE || way == EXIT ? 1u : 0u))
                    << strCase;
                for (CPelmorDoc* pDoc : Docs()) pDoc->SetModifiedFlag(FALSE);
                m_pApp.reset();
                Flush();
                // Replaced only after the application is gone, since its interface holds a pointer
                // to this object. Answers left unused cannot reach the next round.
                m_script = CScriptedUi();
            }
        }
    }
}
