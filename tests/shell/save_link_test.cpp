// The application saves through the same rules as the converter: a texture
// saved over a symbolic link replaces the file the link leads to.
#include <filesystem>

#include "document/globals.h"
#include "shelltest.h"

namespace fs = std::filesystem;

TEST_F(ShellTest, SavingOverALinkKeepsTheLink) {
    Start();
    Main()->show();
    Flush();
    m_script.m_fileAnswers.push_back({IDOK, {WriteBitmap("wall.bmp", 32, 32)}, 1});
    Command(ID_FILE_OPEN);
    Command(ID_COMPRESS);
    ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_TEXTURE);

    fs::create_directory(m_dir.Path() / "assets");
    WriteBytes(m_dir.File("assets/wall.vqt"), Bytes{'o', 'l', 'd'});
    fs::create_symlink("assets/wall.vqt", m_dir.Path() / "link.vqt");
    m_script.m_fileAnswers.push_back({IDOK, {m_dir.File("link.vqt")}, 1});
    Command(ID_FILE_SAVE);

    // The one question, before the file the link leads to is replaced (Yes).
    ASSERT_EQ(m_script.m_messages.size(), 1u);
    EXPECT_EQ(m_script.m_messages[0].strText,
              "link.vqt already exists.\nDo you want to replace it?");
    EXPECT_TRUE(fs::is_symlink(m_dir.Path() / "link.vqt"));
    EXPECT_EQ(fs::read_symlink(m_dir.Path() / "link.vqt"), "assets/wall.vqt");
    const Bytes saved = ReadBytes(m_dir.File("assets/wall.vqt"));
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "0tqv");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path() / "assets"), {}), 1);
}
