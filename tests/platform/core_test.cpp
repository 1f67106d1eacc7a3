// The platform core: strings, files (short transfers fail, safe saves), heap
// and the scripted UI.
#include <sys/stat.h>

#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/heap.h"
#include "support/testutil.h"

// Checks the platform layer through its public calls, each test building its own strings,
// temporary folder or queue of answers, so the order of the tests does not matter. The file tests
// write known bytes first, go through a handle or CSafeSaveFile, and then look at what the folder
// holds. The message-box test answers boxes from a script instead of a person.
TEST(CString, LeftRightClampAndLower) {
    CString s = "C:\\ART\\SKY.BMP";
    // The path has 14 characters, so Left(11) keeps everything up to and including the dot.
    EXPECT_EQ(s.Left(s.GetLength() - 3) + "vqt", "C:\\ART\\SKY.vqt");
    EXPECT_EQ(CString("ab").Left(-1), "");
    EXPECT_EQ(CString("ab").Right(3), "ab");
    s.MakeLower();
    EXPECT_EQ(s, "c:\\art\\sky.bmp");
    CString f;
    f.Format("Error in opening %s", "x.bmp");
    EXPECT_EQ(f, "Error in opening x.bmp");
}

TEST(Files, ShortReadIsAFailureWithTheCountMoved) {
    CTempDir dir;
    WriteBytes(dir.File("a"), Bytes{1, 2, 3});
    HANDLE h = OpenFileForRead(dir.File("a").c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h), 3u);
    BYTE buf[8];
    // Starts at a value no read here can give, so a count left unset would show.
    DWORD n = 99;
    EXPECT_FALSE(ReadFile(h, buf, 8, &n));
    EXPECT_EQ(n, 3u);
    CloseHandle(h);
    EXPECT_EQ(OpenFileForRead(dir.Path().c_str()), INVALID_HANDLE_VALUE) << "a folder is not a file";
    EXPECT_EQ(OpenFileForRead(dir.File("missing").c_str()), INVALID_HANDLE_VALUE);
}

TEST(Files, SafeSaveReplacesOnlyOnCommit) {
    CTempDir dir;
    const std::string target = dir.File("out.vqt");
    // Old bytes unlike the new ones tell an abandoned save from a committed one.
    WriteBytes(target, Bytes{9, 9});
    {
        CSafeSaveFile f;
        ASSERT_TRUE(f.Create(target.c_str()));
        ASSERT_TRUE(f.Write("abc", 3));
        // abandoned by the destructor
    }
    EXPECT_EQ(ReadBytes(target), (Bytes{9, 9}));
    {
        CSafeSaveFile f;
        ASSERT_TRUE(f.Create(target.c_str()));
        ASSERT_TRUE(f.Write("abc", 3));
        ASSERT_TRUE(f.Commit());
    }
    EXPECT_EQ(ReadBytes(target), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1)
        << "no temporary file is left behind";

    CSafeSaveFile f;
    EXPECT_FALSE(f.Create(dir.File("no/such/folder/x.vqt").c_str()));
    EXPECT_FALSE(f.Create(dir.Path().c_str())) << "a folder cannot be replaced";
}

TEST(Heap, ZeroFilledAndRefusesAbsurdRequests) {
    auto* p = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    HeapFree(GetProcessHeap(), 0, p);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, HEAP_MAX_REQUEST + 1), nullptr);
}

class ScriptedUi : public ScriptedUiTest {};

TEST_F(ScriptedUi, RecordsMessagesAndAnswersFromQueues) {
    m_ui.m_messageAnswers.push_back(IDNO);
    EXPECT_EQ(AfxMessageBox("first", MB_YESNO), IDNO);
    // The one queued answer is used up, so this box and the next get a default that fits their
    // buttons.
    EXPECT_EQ(AfxMessageBox("second", MB_YESNO), IDYES);
    EXPECT_EQ(AfxMessageBox("third"), IDOK);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"first", "second", "third"}));
}
