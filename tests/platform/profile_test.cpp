// The profile file, the recent-file list kept in it, and the file dialog's
// filter string: no Qt, so these run under the sanitizers too.
#include "platform/core/profile.h"

#include <fstream>
#include <sstream>

#include "platform/core/filedialog.h"
#include "support/testutil.h"

namespace {}  // namespace

TEST(Profile, ReadsWhatItWritesAndKeepsOtherSections) {
    CTempDir dir;
    std::string strPath = dir.File("sub/dir/pelmor.ini");
    CProfile profile;
    EXPECT_FALSE(profile.Load(strPath.c_str()));
    profile.WriteString("Other", "Key", "a\\b=c");
    CRecentFileList list("Recent File List", "File%d", 4, 30);
    for (const char* psz : {"/a/1.bmp", "/a/2.bmp", "/a/1.bmp"}) list.Add(psz);
    list.WriteList(profile);
    profile.WriteInt("Settings", "PreviewPages", 2);
    ASSERT_TRUE(profile.Save(strPath.c_str()));
    EXPECT_EQ(ReadText(strPath),
              "[Other]\nKey=a\\b=c\n\n[Recent File List]\nFile1=/a/1.bmp\nFile2=/a/2.bmp\n\n"
              "[Settings]\nPreviewPages=2\n");

    CProfile again;
    ASSERT_TRUE(again.Load(strPath.c_str()));
    EXPECT_EQ(again.GetString("other", "KEY").str(), "a\\b=c");
    EXPECT_EQ(again.GetInt("Settings", "PreviewPages", 0), 2);
    CRecentFileList read("Recent File List", "File%d", 4, 30);
    read.ReadList(again);
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read[0].str(), "/a/1.bmp");
}

TEST(Profile, MalformedInputReadsAsWhatParses) {
    CTempDir dir;
    struct ROW {
        const char* pszName;
        Bytes bytes;
        const char* pszFile1;
        int nPreview;
    };
    const ROW rows[] = {
        {"binary", {0, 0xFF, '[', 0, '\n', '=', '=', '\n'}, "", 0},
        {"no section", Bytes{'F', 'i', 'l', 'e', '1', '=', 'x', '\n'}, "", 0},
        {"unclosed section",
         Bytes{'[', 'R', 'e', 'c', 'e',  'n', 't', ' ', 'F', 'i', 'l', 'e', ' ',
               'L', 'i', 's', 't', '\n', 'F', 'i', 'l', 'e', '1', '=', 'x', '\n'},
         "", 0},
        {"spaces and CRLF", Bytes{' ', '[', 'R', 'e', 'c', 'e', 'n', 't', ' ',  'F',  'i',
                                  'l', 'e', ' ', 'L', 'i', 's', 't', ']', '\r', '\n', 'F',
                                  'i', 'l', 'e', '1', ' ', '=', ' ', '/', 'x',  '\r', '\n'},
         "/x", 0},
        {"number too big", Bytes{'[', 'S', 'e', 't', 't', 'i', 'n', 'g', 's', ']', '\n', 'P',
                                 'r', 'e', 'v', 'i', 'e', 'w', 'P', 'a', 'g', 'e', 's',  '=',
                                 '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9',  '\n'},
         "", 0},
    };
    for (const ROW& row : rows) {
        std::string strPath = dir.File("p.ini");
        WriteBytes(strPath, row.bytes);
        CProfile profile;
        profile.Load(strPath.c_str());
        EXPECT_EQ(profile.GetString("Recent File List", "File1").str(), row.pszFile1)
            << row.pszName;
        EXPECT_EQ(profile.GetInt("Settings", "PreviewPages", 0), row.nPreview) << row.pszName;
    }
    // A folder in the file's place reads as empty and cannot be written.
    CProfile profile;
    EXPECT_FALSE(profile.Load(dir.Path().string().c_str()));
    profile.WriteString("A", "B", "C");
    EXPECT_FALSE(profile.Save(dir.Path().string().c_str()));
}

TEST(RecentFileList, KeepsTheNewestFourAndShortensForTheMenu) {
    CRecentFileList list("Recent File List", "File%d", 4, 30);
    for (const char* psz : {"/1", "/2", "/3", "/4", "/5", "/3"}) list.Add(psz);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list[0].str(), "/3");
    EXPECT_EQ(list[1].str(), "/5");
    EXPECT_EQ(list[3].str(), "/2");
    list.Remove(1);
    list.Remove(9);
    EXPECT_EQ(list.GetCount(), 3);

    struct ROW {
        const char* pszPath;
        const char* pszShown;
    };
    const ROW rows[] = {
        {"/home/ann/sky.bmp", "/home/ann/sky.bmp"},
        {"/home/ann/pictures/2026/summer/sky.bmp", "/home/.../sky.bmp"},
        {"/averyveryverylongfoldername/x/sky.bmp", ".../sky.bmp"},
    };
    for (const ROW& row : rows) {
        CString strShown = CRecentFileList::AbbreviatePath(row.pszPath, 30);
        EXPECT_LE(strShown.GetLength(), 30) << row.pszPath;
        if (std::string(row.pszShown).size() <= 30) {
            EXPECT_EQ(strShown.str(), row.pszShown) << row.pszPath;
        }
    }
    // A file name longer than the limit is shown whole, without its folders.
    EXPECT_EQ(CRecentFileList::AbbreviatePath("/a/averyveryveryveryverylongname.bmp", 30).str(),
              "averyveryveryveryverylongname.bmp");
    EXPECT_EQ(CRecentFileList::AbbreviatePath("a_very_long_texture_file_name_2.vqt", 30).str(),
              "a_very_long_texture_file_name_2.vqt");
}

TEST(FileDialog, FilterStringsAndScriptedAnswers) {
    using FILTERS = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(CFileDialog::ParseFilter("Bitmaps (*.bmp)|*.bmp|VQ Texture Files (*.vqt)|*.vqt||"),
              (FILTERS{{"Bitmaps (*.bmp)", "*.bmp"}, {"VQ Texture Files (*.vqt)", "*.vqt"}}));
    EXPECT_EQ(CFileDialog::ParseFilter("A|a|B"), (FILTERS{{"A", "a"}}));
    EXPECT_EQ(CFileDialog::ParseFilter(nullptr), FILTERS{});

    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    ui.m_fileAnswers.push_back({IDOK, {"/x/a.bmp", "/x/b.bmp"}, 2});
    CFileDialog dialog(TRUE, "*.vqt", nullptr, OFN_ALLOWMULTISELECT, "A|*.a|B|*.b||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2);
    std::vector<std::string> paths;
    for (POSITION pos = dialog.GetStartPosition(); pos;)
        paths.push_back(dialog.GetNextPathName(pos).str());
    EXPECT_EQ(paths, (std::vector<std::string>{"/x/a.bmp", "/x/b.bmp"}));
    // An empty queue cancels, and a cancelled dialog hands out no path.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.GetStartPosition(), 0u);
    AfxSetUi(pOld);
}
