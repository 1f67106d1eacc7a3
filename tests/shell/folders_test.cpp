// A new user's start: the main window opens at a share of the screen, in
// its middle; the Open and Save dialogs start in the folder last used with
// each, kept in the settings from one run to the next.
#include <QScreen>
#include <filesystem>

#include "document/globals.h"
#include "shelltest.h"

namespace fs = std::filesystem;

TEST_F(ShellTest, MainWindowOpensAtAShareOfTheScreen) {
    m_pApp = std::make_unique<CPelmorApp>();
    m_pApp->m_ui.SetScript(&m_script);
    m_pApp->m_args.clear();
    ASSERT_TRUE(m_pApp->InitInstance());
    const QRect area = Main()->screen()->availableGeometry();
    const QRect place = Main()->geometry();
    EXPECT_NEAR(place.width(), area.width() * 4 / 5, 1);
    EXPECT_NEAR(place.height(), area.height() * 4 / 5, 1);
    EXPECT_TRUE(area.contains(place));
    EXPECT_NEAR(place.center().x(), area.center().x(), 1);
}

TEST_F(ShellTest, DialogsStartInTheFolderLastUsed) {
    fs::create_directories(m_dir.File("sources"));
    fs::create_directories(m_dir.File("out"));
    const std::string strSource = WriteBitmap("sources/wall.bmp", 16, 16);
    for (int nRun = 0; nRun < 2; ++nRun) {
        SCOPED_TRACE(nRun);
        Start();
        Main()->show();
        g_bDepthChosen = TRUE;
        m_script.m_fileDialogsShown.clear();
        m_script.m_fileAnswers.push_back({IDOK, {strSource}, 1});
        Command(ID_FILE_OPEN);
        Command(ID_COMPRESS);
        m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("out/wall.vqt")}, 1});
        Command(ID_FILE_SAVE);
        Command(ID_FILE_SAVE_AS);  // cancelled: no answer left
        ASSERT_EQ(m_script.m_fileDialogsShown.size(), 3u);
        // The first run starts where the platform likes and beside the
        // source; the second where the first left off.
        EXPECT_EQ(m_script.m_fileDialogsShown[0].strInitialDir, nRun ? m_dir.File("sources") : "");
        EXPECT_EQ(m_script.m_fileDialogsShown[1].strInitialName,
                  nRun ? m_dir.File("out/wall.vqt") : m_dir.File("sources/wall.vqt"));
        // Within the run, the save's folder is the next one's.
        EXPECT_EQ(m_script.m_fileDialogsShown[2].strInitialName, m_dir.File("out/wall.vqt"));
        EXPECT_EQ(m_script.m_fileDialogsShown[2].strInitialDir, m_dir.File("out"));
        fs::remove(m_dir.File("out/wall.vqt"));
        for (CPelmorDoc* pDoc : Docs()) pDoc->SetModifiedFlag(FALSE);
        Command(ID_APP_EXIT);
        m_pApp.reset();
        Flush();
    }
    // A folder that has gone is forgotten.
    fs::remove_all(m_dir.File("out"));
    Start();
    m_script.m_fileDialogsShown.clear();
    m_script.m_fileAnswers.push_back({IDOK, {strSource}, 1});
    Command(ID_FILE_OPEN);
    Command(ID_COMPRESS);
    Command(ID_FILE_SAVE);
    EXPECT_EQ(m_script.m_fileDialogsShown.back().strInitialName, m_dir.File("sources/wall.vqt"));
    EXPECT_EQ(m_script.m_fileDialogsShown.back().strInitialDir, "");
}
