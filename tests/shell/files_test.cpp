// The file commands, the compress commands, the close prompt and the
// recent-file list, end to end through the readers, the driver and the writers.
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>

#include "document/globals.h"
#include "platform/core/filedialog.h"
#include "platform/qt/view.h"
#include "shelltest.h"

namespace {

// Returns at most the first n bytes. The std::min clamp keeps the end iterator inside the buffer,
// so a file shorter than the expected magic gives a shorter string and the caller's comparison
// simply fails.
std::string Head(const std::string& strPath, std::size_t n) {
    Bytes bytes = ReadBytes(strPath);
    return std::string(bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

// Keeps the order of docs, so a test that compares the whole vector checks the number of documents
// and the order they were opened in along with the titles.
std::vector<std::string> Titles(const std::vector<CPelmorDoc*>& docs) {
    std::vector<std::string> titles;
    for (CPelmorDoc* pDoc : docs) titles.push_back(pDoc->GetTitle().str());
    return titles;
}

// Copies the list with index 0, the newest entry, first. The list is fetched from pApp again on
// each call, because several tests destroy the application and start another.
std::vector<std::string> RecentFiles(CWinApp* pApp) {
    std::vector<std::string> names;
    CRecentFileList* pList = pApp->GetRecentFileList();
    for (int i = 0; i < pList->GetCount(); ++i) names.push_back((*pList)[i].str());
    return names;
}

class ShellFileTest : public ShellShownTest {
protected:
    // Relies on the compress command leaving the new texture active: ActiveDoc() is the bitmap
    // before the command and the texture after it. The source bitmap stays open, so a test that
    // calls this once has two documents to account for.
    CPelmorDoc* OpenAndCompress(const std::string& strName, int nWidth, int nHeight,
                                UINT nCommand = ID_COMPRESS) {
        Open({WriteBitmap(strName, nWidth, nHeight)});
        Command(nCommand);
        return ActiveDoc();
    }
};

}  // namespace

TEST_F(ShellFileTest, OpenTakesSeveralFilesAndGoesOnPastABadOne) {
    std::string a = WriteBitmap("a.bmp", 16, 16), c = WriteBitmap("c.bmp", 8, 8);
    std::string bad = m_dir.File("b.bmp");
    // The signature is a bitmap's but the file ends after five bytes, short of even the 14-byte
    // file header, so the failure comes while reading and not from an unknown kind of file.
    WriteBytes(bad, {'B', 'M', 1, 2, 3});
    Open({a, bad, c});
    // An ASSERT, because the next line indexes the vector and would read past its end if no dialog
    // had been recorded.
    ASSERT_EQ(m_script.m_fileDialogsShown.size(), 1u);
    const FILEDIALOGINFO& info = m_script.m_fileDialogsShown[0];
    EXPECT_TRUE(info.bOpenFileDialog);
    EXPECT_TRUE(info.dwFlags & OFN_ALLOWMULTISELECT);
    // The order counts as much as the text: a dialog answer picks its filter by position, counted
    // from 1.
    const std::vector<std::pair<std::string, std::string>> filters = {
        {"All pictures (*.bmp *.png *.jpg *.jpeg *.webp *.gif *.tga *.vqt)",
         "*.bmp;*.png;*.jpg;*.jpeg;*.webp;*.gif;*.tga;*.vqt"},
        {"Bitmaps (*.bmp)", "*.bmp"},
        {"PNG pictures (*.png)", "*.png"},
        {"JPEG pictures (*.jpg *.jpeg)", "*.jpg;*.jpeg"},
        {"WebP pictures (*.webp)", "*.webp"},
        {"GIF pictures (*.gif)", "*.gif"},
        {"TGA pictures (*.tga)", "*.tga"},
        {"VQ Texture Files (*.vqt)", "*.vqt"}};
    EXPECT_EQ(info.filters, filters);

    // The bad file sits between two good ones, so finding c.bmp open shows that the loop went on
    // after the failure. The failure costs one message and leaves no document, no window and no
    // recent entry; the recent list is newest first, hence c before a.
    EXPECT_EQ(Titles(Docs()), (std::vector<std::string>{"a.bmp", "c.bmp"}));
    EXPECT_EQ(m_script.m_messages.size(), 1u);
    EXPECT_EQ(ActiveDoc()->GetTitle().str(), "c.bmp");
    EXPECT_EQ(Main()->GetMdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(RecentFiles(m_pApp.get()), (std::vector<std::string>{c, a}));

    // A cancelled dialog opens nothing and says nothing.
    m_script.m_fileAnswers.push_back({IDCANCEL, {}, 1});
    Command(ID_FILE_OPEN);
    EXPECT_EQ(Docs().size(), 2u);
    EXPECT_EQ(m_script.m_messages.size(), 1u);
}

TEST_F(ShellFileTest, OpeningAnOpenFileBringsItsWindowForward) {
    std::string a = WriteBitmap("a.bmp", 16, 16), b = WriteBitmap("b.bmp", 16, 16);
    Open({a});
    CPelmorDoc* pFirst = ActiveDoc();
    Open({b});
    // The second file has to be in front here, or the later check that pFirst is active again
    // would pass without any window having been brought forward.
    ASSERT_NE(ActiveDoc(), pFirst);
    // The same file by another spelling of its path is the same document.
    Open({m_dir.File("./a.bmp")});
    EXPECT_EQ(Docs().size(), 2u);
    EXPECT_EQ(ActiveDoc(), pFirst);
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellFileTest, CompressMakesAnActiveTextureWindow) {
    std::string strSource = WriteBitmap("sky.bmp", 256, 128, 16);
    Open({strSource});
    CPelmorDoc* pSource = ActiveDoc();
    ASSERT_NE(pSource, nullptr);
    // Opening the bitmap may have shown the wait cursor too. Starting from zero here makes the
    // later count of 1 belong to the compress command alone.
    m_script.m_nWaitCursors = 0;
    Command(ID_COMPRESS);
    CPelmorDoc* pTexture = ActiveDoc();
    ASSERT_NE(pTexture, pSource);
    EXPECT_EQ(pTexture->GetDocKind(), DOC_TEXTURE);
    EXPECT_EQ(std::string(pTexture->m_header.magic, 4), "0tqv");
    EXPECT_EQ(pTexture->GetWidth(), 256);
    EXPECT_EQ(pTexture->GetHeight(), 128);
    EXPECT_FALSE(pTexture->m_bMipmapped);
    // The count follows the shorter side: 128, 64, 32, 16, 8, 4, 2, 1 makes eight levels. It is
    // set even for a texture that is not mipmapped, so m_nLevels alone does not tell whether the
    // smaller levels are present; m_bMipmapped does.
    EXPECT_EQ(pTexture->m_nLevels, 8);
    // The suggested path is the source's with its extension replaced. It is kept apart from
    // GetPathName(), which stays empty because nothing has been written yet, and the modified flag
    // is what makes closing the window ask.
    EXPECT_EQ(pTexture->m_strTexturePath.str(), m_dir.File("sky.vqt"));
    EXPECT_EQ(pTexture->GetTitle().str(), "sky.vqt (Default)");
    EXPECT_TRUE(pTexture->GetPathName().IsEmpty());
    EXPECT_TRUE(pTexture->IsModified());
    EXPECT_EQ(Main()->MDIGetActive()->windowTitle().toStdString(), "sky.vqt (Default)");
    EXPECT_EQ(RecentFiles(m_pApp.get()).front(), m_dir.File("sky.vqt"));
    EXPECT_EQ(m_script.m_nWaitCursors, 1);
    // The depth must return to zero, meaning that each start of the wait cursor had its end. The
    // count above would not show a cursor left on.
    EXPECT_EQ(m_script.m_nWaitDepth, 0);
    // Both globals must be back at rest when the command ends, since they outlive it and the next
    // new document would otherwise meet the values of this one.
    EXPECT_EQ(g_pSourceDoc, nullptr);
    EXPECT_FALSE(g_bMipmap);
    EXPECT_EQ(Docs().size(), 2u);
    EXPECT_FALSE(pSource->IsModified());
    // The texture's window offers Save and refuses Compress.
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    EXPECT_FALSE(Enabled(ID_COMPRESS));

    // The texture's window refuses Compress, so the bitmap's window has to be made active again
    // before the second command can run.
    Main()->MDIActivate(Template()->GetFrames(pSource)[0]);
    Command(ID_MIPMAP_COMPRESS);
    // The document keeps its own record of being mipmapped, which is why it can still say TRUE
    // after the global has gone back to FALSE.
    EXPECT_TRUE(ActiveDoc()->m_bMipmapped);
    EXPECT_FALSE(g_bMipmap);
    EXPECT_EQ(Docs().size(), 3u);
}

TEST_F(ShellFileTest, OutOfMemoryWhileMakingATextureLeavesNothingBehind) {
    Open({WriteBitmap("a.bmp", 8, 8)});
    // Throws from OnNewDocument, when the document object already exists. The command therefore
    // has to undo a half-made document, not just a failed allocation.
    struct CGreedyDoc : CPelmorDoc {
        BOOL OnNewDocument() override { throw std::bad_alloc(); }
    };
    Template()->m_pfnCreateDocument = [] { return new CGreedyDoc; };
    // The mipmap form of the command is the stricter case: after a plain compress, finding
    // g_bMipmap FALSE would say little about whether the failure path resets it.
    Command(ID_MIPMAP_COMPRESS);
    // The one document and the one window left are those of the bitmap opened at the start.
    EXPECT_EQ(Docs().size(), 1u);
    EXPECT_EQ(Main()->GetMdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(m_script.m_messages.size(), 1u);
    EXPECT_EQ(g_pSourceDoc, nullptr);
    EXPECT_FALSE(g_bMipmap);
    EXPECT_EQ(m_script.m_nWaitDepth, 0);
}

TEST_F(ShellFileTest, SaveWritesTheFormatTheFileTypeNames) {
    CPelmorDoc* pTexture = OpenAndCompress("wall.bmp", 32, 32);
    struct ROW {
        const char* pszName;
        int nFilterIndex;
        const char* pszMagic;
    };
    // A name that says no kind gets the type's extension (the kind a name
    // says wins over the type: save_kind_test.cpp).
    const ROW rows[] = {{"one.vqt", 1, "0tqv"}, {"two.bmp", 2, "BM"}, {"three.vqt", 1, "0tqv"}};
    g_bDepthChosen = TRUE;  // the depth question belongs to the writer's own tests
    for (const ROW& row : rows) {
        std::string strPath = m_dir.File(row.pszName);
        // The index counts from 1 in the texture's own filter list: 1 is the VQ texture type and 2
        // is the bitmap type, which is why two.bmp carries a 2.
        m_script.m_fileAnswers.push_back({IDOK, {strPath}, row.nFilterIndex});
        Command(ID_FILE_SAVE);
        // The number of bytes read is the length of the expected magic, four for a texture and two
        // for a bitmap, so one comparison serves both kinds.
        EXPECT_EQ(Head(strPath, std::string(row.pszMagic).size()), row.pszMagic) << row.pszName;
        const FILEDIALOGINFO& info = m_script.m_fileDialogsShown.back();
        EXPECT_FALSE(info.bOpenFileDialog);
        // Each round offers wall.vqt again, even after a save under another name or as a bitmap.
        // Saving does not tie the document to the file written, and the title and the empty path
        // name checked after the loop say the same.
        EXPECT_EQ(info.strInitialName, m_dir.File("wall.vqt"));
        EXPECT_EQ(info.dwFlags, OFN_EXPLORER | OFN_CREATEPROMPT | OFN_HIDEREADONLY);
        EXPECT_EQ(info.filters.front().first, "VQ Texture Files (*.vqt)");
    }
    EXPECT_EQ(pTexture->GetTitle().str(), "wall.vqt (Default)");
    EXPECT_TRUE(pTexture->GetPathName().IsEmpty());
    // Save As is the same command; a cancel writes nothing.
    std::size_t nShown = m_script.m_fileDialogsShown.size();
    m_script.m_fileAnswers.push_back({IDCANCEL, {}, 1});
    Command(ID_FILE_SAVE_AS);
    EXPECT_EQ(m_script.m_fileDialogsShown.size(), nShown + 1);
    EXPECT_EQ(m_script.m_fileDialogsShown.back().strInitialName, m_dir.File("wall.vqt"));
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellFileTest, MipmappedTextureOpenedAndSavedAgainIsTheSameFile) {
    CPelmorDoc* pMade = OpenAndCompress("chain.bmp", 32, 16, ID_MIPMAP_COMPRESS);
    const std::string a = m_dir.File("a.vqt"), b = m_dir.File("b.vqt");
    m_script.m_fileAnswers.push_back({IDOK, {a}, 1});
    Command(ID_FILE_SAVE);
    Open({a}, 2);
    CPelmorDoc* pOpened = ActiveDoc();
    ASSERT_NE(pOpened, pMade);
    // The shorter side decides again: 16, 8, 4, 2, 1 is five levels. This is an ASSERT because the
    // comparison below reads the picture's bits and depends on the file having been read as
    // expected.
    ASSERT_EQ(pOpened->GetLevelCount(), 5);
    // Two bytes for each pixel of the 32 by 16 top level, 1024 bytes in all. The smaller levels
    // are covered by the comparison of the whole files below.
    EXPECT_EQ(0, std::memcmp(pOpened->GetBits(), pMade->GetBits(), 32 * 16 * 2))
        << "the same picture as the texture it was saved from";
    m_script.m_fileAnswers.push_back({IDOK, {b}, 1});
    Command(ID_FILE_SAVE_AS);
    EXPECT_EQ(ReadBytes(b), ReadBytes(a));
    // The last five terms are the levels, a quarter of a byte for each pixel: 32x16 gives 128,
    // 16x8 gives 32, 8x4 gives 8 and 4x2 gives 2. The 2x1 level would come to half a byte and is
    // rounded up to 1. The total is 2239 bytes.
    EXPECT_EQ(ReadBytes(a).size(), 2068u + 128u + 32u + 8u + 2u + 1u);
    EXPECT_TRUE(m_script.m_messages.empty());
}

TEST_F(ShellFileTest, ClosePromptAnswers) {
    struct ROW {
        const char* pszName;
        int nAnswer;
        bool bSaveDialogOk;
        bool bStaysOpen;
        bool bFileWritten;
    };
    const ROW rows[] = {
        {"cancel", IDCANCEL, false, true, false},
        {"no", IDNO, false, false, false},
        {"yes", IDYES, true, false, true},
        {"yes then cancel", IDYES, false, true, false},
    };
    for (const ROW& row : rows) {
        CPelmorDoc* pTexture = OpenAndCompress("my pic.bmp", 16, 16);
        std::string strTarget = m_dir.File("saved.vqt");
        // The "yes" row writes this very file. Were it still there, the "yes then cancel" row
        // would find the texture's magic and report a save that never happened.
        std::remove(strTarget.c_str());
        m_script.m_messages.clear();
        m_script.m_messageAnswers.push_back(row.nAnswer);
        // Queued for all rows, though "cancel" and "no" never reach the Save dialog. The leftover
        // answer is thrown away at the end of the row, or the next row's dialog would take it
        // instead of its own.
        m_script.m_fileAnswers.push_back({row.bSaveDialogOk ? IDOK : IDCANCEL, {strTarget}, 1});
        m_script.m_fileDialogsShown.clear();
        Command(ID_FILE_CLOSE);
        ASSERT_EQ(m_script.m_messages.size(), 1u) << row.pszName;
        EXPECT_EQ(m_script.m_messages[0].strText, "Save changes to my pic.vqt (Default)?");
        EXPECT_EQ(m_script.m_messages[0].nType & MB_TYPEMASK, MB_YESNOCANCEL);
        auto docs = Docs();
        // Only the pointer's value is compared. When the close went through, the document may be
        // gone, so pTexture must not be followed until bOpen is known to be true.
        bool bOpen = std::find(docs.begin(), docs.end(), pTexture) != docs.end();
        EXPECT_EQ(bOpen, row.bStaysOpen) << row.pszName;
        EXPECT_EQ(Head(strTarget, 4) == "0tqv", row.bFileWritten) << row.pszName;
        if (row.nAnswer == IDYES) {
            // The Save command's own dialog.
            ASSERT_EQ(m_script.m_fileDialogsShown.size(), 1u);
            const FILEDIALOGINFO& info = m_script.m_fileDialogsShown[0];
            EXPECT_FALSE(info.bOpenFileDialog);
            EXPECT_EQ(info.strInitialName, m_dir.File("my pic.vqt"));
            EXPECT_EQ(info.dwFlags, OFN_EXPLORER | OFN_CREATEPROMPT | OFN_HIDEREADONLY);
            EXPECT_EQ(info.filters,
                      (std::vector<std::pair<std::string, std::string>>{
                          {"VQ Texture Files (*.vqt)", "*.vqt"}, {"Bitmaps (*.bmp)", "*.bmp"}}));
        }
        if (row.bFileWritten) {
            EXPECT_EQ(RecentFiles(m_pApp.get()).front(), strTarget);
        }
        m_script.m_messageAnswers.clear();
        m_script.m_fileAnswers.clear();
        // Leave nothing modified behind for the next row.
        if (bOpen) {
            // With the flag cleared the close asks nothing, which matters because the queues of
            // answers have just been emptied.
            pTexture->SetModifiedFlag(FALSE);
            Command(ID_FILE_CLOSE);
        }
        // The source bitmap is still open in each row. Closing it gives the next row a fresh
        // start, where the same bitmap name is opened anew instead of only being brought forward.
        for (CPelmorDoc* pDoc : Docs()) Template()->CloseDocument(pDoc);
        Flush();
    }
}

TEST_F(ShellFileTest, FailedSaveOnCloseKeepsTheDocumentAndTheOldFile) {
    CPelmorDoc* pTexture = OpenAndCompress("x.bmp", 8, 8);
    // The folder is never created, so the writer cannot open its target. The user said Yes and
    // chose a name, yet the close must be given up: going on would throw away the only copy of the
    // texture.
    std::string strTarget = m_dir.File("missing-folder/x.vqt");
    m_script.m_messageAnswers.push_back(IDYES);
    m_script.m_fileAnswers.push_back({IDOK, {strTarget}, 1});
    Command(ID_FILE_CLOSE);
    auto docs = Docs();
    EXPECT_NE(std::find(docs.begin(), docs.end(), pTexture), docs.end());
    EXPECT_TRUE(pTexture->IsModified());
}

TEST_F(ShellFileTest, ExitAsksAboutEachModifiedDocument) {
    OpenAndCompress("e.bmp", 8, 8);
    // One answer is enough although two documents are open, since only the texture is modified.
    // Cancel stops the whole exit, so the window and both documents must still be there, and the
    // second exit asks afresh.
    m_script.m_messageAnswers.push_back(IDCANCEL);
    Command(ID_APP_EXIT);
    EXPECT_TRUE(Main()->isVisible());
    EXPECT_EQ(Docs().size(), 2u);
    m_script.m_messageAnswers.push_back(IDNO);
    Command(ID_APP_EXIT);
    EXPECT_FALSE(Main()->isVisible());
    EXPECT_TRUE(Docs().empty());
}

TEST_F(ShellFileTest, RecentListKeepsFourAndForgetsFilesThatFailToOpen) {
    std::vector<std::string> paths;
    for (const char* pszName : {"1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp"}) {
        paths.push_back(WriteBitmap(pszName, 4, 4));
        Open({paths.back()});
    }
    // Five files were opened and the list holds four, so 1.bmp, the oldest, has fallen off the
    // end.
    EXPECT_EQ(RecentFiles(m_pApp.get()),
              (std::vector<std::string>{paths[4], paths[3], paths[2], paths[1]}));
    QAction* pFirst = Main()->GetAction(ID_FILE_MRU_FILE1);
    Main()->UpdateRecentFileMenu();
    EXPECT_TRUE(pFirst->isVisible());
    EXPECT_LE(pFirst->text().size(), 33);  // "&1 " and at most 30 characters
    EXPECT_TRUE(pFirst->text().endsWith("5.bmp"));

    // Opening from the list activates an open file; a vanished file is dropped.
    for (CPelmorDoc* pDoc : Docs()) Template()->CloseDocument(pDoc);
    Flush();
    // The list reads 5, 4, 3, 2 at this point and paths[3] is 4.bmp, the second entry, which is
    // the one the next command opens.
    std::remove(paths[3].c_str());
    Command(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(m_script.m_messages.size(), 1u);
    EXPECT_EQ(RecentFiles(m_pApp.get()), (std::vector<std::string>{paths[4], paths[2], paths[1]}));
    // With 4.bmp dropped the list reads 5, 3, 2, so the third entry is 2.bmp. Opening it moves it
    // to the front and gives 2, 5, 3; the fourth slot is then empty and its command disabled.
    Command(ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(RecentFiles(m_pApp.get()), (std::vector<std::string>{paths[1], paths[4], paths[2]}));
    EXPECT_FALSE(Enabled(ID_FILE_MRU_FILE1 + 3));

    // Written back at exit, literally, and read again at the next start;
    // the Open dialog's folder is kept too.
    Command(ID_APP_EXIT);
    std::string strIni = ReadText(m_dir.File("config/Pelmor/pelmor.ini"));
    EXPECT_EQ(strIni, "[Settings]\nOpenFolder=" + m_dir.Path().string() +
                          "\n\n[Recent File List]\nFile1=" + paths[1] + "\nFile2=" + paths[4] +
                          "\nFile3=" + paths[2] + "\n");
    // The old application has to be gone before Start() makes another, so that the list checked
    // below can only have come from the settings file.
    m_pApp.reset();
    Flush();
    Start();
    EXPECT_EQ(RecentFiles(m_pApp.get()), (std::vector<std::string>{paths[1], paths[4], paths[2]}));
}

TEST_F(ShellFileTest, BadProfilesStartWithAnEmptyList) {
    m_pApp.reset();
    Flush();
    std::string strIni = m_dir.File("config/Pelmor/pelmor.ini");
    std::filesystem::create_directories(m_dir.File("config/Pelmor"));
    const std::string strPicture = WriteBitmap("a.bmp", 8, 8);
    // Each is left exactly as it is by a whole run, through a link too.
    const std::string strPasswd = "root:x:0:0:root:/root:/bin/bash\n";
    // Three ways of not being a settings file: control bytes, a section name without its closing
    // bracket followed by a key without a value, and plain text lines that have neither sections
    // nor keys.
    const Bytes profiles[] = {
        {0, 1, 2, 255, '[', '\n', '='},
        Bytes{'[', 'R', 'e', 'c', 'e', 'n', 't', '\n', 'F', 'i', 'l', 'e', '1', '\n'},
        Bytes(strPasswd.begin(), strPasswd.end()),
    };
    for (const bool bLink : {false, true}) {
        for (const Bytes& bytes : profiles) {
            const std::string strFile = bLink ? m_dir.File("elsewhere") : strIni;
            // Removes the link itself and not the file it points to. Without this, create_symlink
            // would fail on the second round because the name is already taken.
            std::filesystem::remove(strIni);
            WriteBytes(strFile, bytes);
            if (bLink) std::filesystem::create_symlink(strFile, strIni);
            Start();
            EXPECT_EQ(m_pApp->GetRecentFileList()->GetCount(), 0);
            // Gives the run a recent file worth saving. Otherwise an unchanged profile at exit
            // could just mean that there was nothing to write.
            m_pApp->OpenDocumentFile(strPicture.c_str());
            Command(ID_APP_EXIT);
            EXPECT_EQ(ReadBytes(strFile), bytes);
            // A save that writes a new file and renames it over the old name would turn the link
            // into an ordinary file, and the check of the target's bytes alone would not notice.
            EXPECT_EQ(std::filesystem::is_symlink(strIni), bLink);
            m_pApp.reset();
            Flush();
        }
    }
    // A folder where the file should be: unreadable, and not writable either.
    std::filesystem::remove(strIni);
    std::filesystem::create_directories(strIni);
    Start();
    EXPECT_EQ(m_pApp->GetRecentFileList()->GetCount(), 0);
    Command(ID_APP_EXIT);
}

// What fn writes to standard error (descriptor 2, as fprintf writes it).
std::string StandardErrorOf(const CTempDir& dir, const std::function<void()>& fn) {
    const std::string strCaught = dir.File("stderr.txt");
    // Anything buffered before this point must go to the real standard error, not into the
    // captured text.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, since dup2 below closes what 2 stood
    // for. The work is done on the descriptor and not on the stream, so output that bypasses stdio
    // is caught as well.
    const int fdSaved = ::dup(2);
    // Truncating matters because one test captures several times into the same file: each call
    // must return only what its own fn wrote.
    const int fd = ::open(strCaught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
    fn();
    // Must come before descriptor 2 is put back, or text still in the buffer would go to the real
    // standard error and be lost to the caller.
    std::fflush(stderr);
    ::dup2(fdSaved, 2);
    ::close(fdSaved);
    return ReadText(strCaught);
}

TEST_F(ShellFileTest, SettingsThatStopBeingSettingsDuringTheRunAreSaidAtExit) {
    m_pApp.reset();
    Flush();
    const std::string strIni = m_dir.File("config/Pelmor/pelmor.ini");
    const std::string strPicture = WriteBitmap("a.bmp", 8, 8);
    const std::string strBinary("[Settings]\n\0\x01\xff\n", 17);
    // Each case starts with a good file and spoils it after the start, so the trouble can only be
    // found when the settings are saved. pszWhy is the reason expected in the message.
    struct {
        const char* pszName;
        std::function<void()> spoil;  // done while the application runs
        const char* pszWhy;
    } const cases[] = {
        {"binary", [&] { WriteBytes(strIni, Bytes(strBinary.begin(), strBinary.end())); },
         "it holds binary data"},
        {"a folder",
         [&] {
             std::filesystem::remove(strIni);
             std::filesystem::create_directory(strIni);
         },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Clears what the case before left at the settings path, be it a file or a directory, so
        // that the small valid file below can be written.
        std::filesystem::remove_all(m_dir.File("config"));
        std::filesystem::create_directories(m_dir.File("config/Pelmor"));
        WriteBytes(strIni, Bytes{'[', 'A', ']', '\n'});
        Start();
        m_pApp->OpenDocumentFile(strPicture.c_str());
        c.spoil();
        // The main window's close and the end of the run both save: one line.
        const std::string strSaid = StandardErrorOf(m_dir, [&] {
            Command(ID_APP_EXIT);
            m_pApp->ExitInstance();
        });
        // Compared as a whole and not searched, so a second copy of the line from the second save
        // would fail the test.
        EXPECT_EQ(strSaid, "Pelmor: the settings of this run are not saved: " + strIni +
                               " is no longer a settings file (" + c.pszWhy +
                               ") and is left as it is\n");
        if (!std::filesystem::is_directory(strIni)) {
            EXPECT_EQ(ReadBytes(strIni), Bytes(strBinary.begin(), strBinary.end()));
        }
        m_pApp.reset();
        Flush();
    }
    // Not settings from the start: said at start alone.
    const std::string strSaid = StandardErrorOf(m_dir, [&] {
        // The directory made by the "a folder" case is still at strIni, because the loop clears it
        // only at the start of a round. That case therefore has to stay last in the list.
        Start();
        Command(ID_APP_EXIT);
        m_pApp->ExitInstance();
    });
    const std::string strAtStart = "Pelmor: the settings file " + strIni +
                                   " is left as it is (Is a directory); settings of this run "
                                   "are not saved\n";
    EXPECT_NE(strSaid.find(strAtStart), std::string::npos) << strSaid;
    // The search begins one character past the start of the message found above, so that message's
    // own "Pelmor:" is not counted and any further one is.
    EXPECT_EQ(strSaid.find("Pelmor:", strSaid.find(strAtStart) + 1), std::string::npos) << strSaid;
}

TEST_F(ShellFileTest, ARunChangesOnlyItsOwnProfileValues) {
    m_pApp.reset();
    Flush();
    const std::string strIni = m_dir.File("config/Pelmor/pelmor.ini");
    std::filesystem::create_directories(m_dir.File("config/Pelmor"));
    const std::string strPicture = WriteBitmap("a.bmp", 8, 8);
    // The text mixes what a careless rewrite would lose: a comment, a section of another program,
    // spaces around the equals sign and CRLF line ends. It has no [View] section, so writing
    // Quality has to add one.
    const std::string strBefore =
        "; kept by hand\r\n[Other Program]\r\nKey = 1\r\n\r\n[Recent File List]\r\n"
        "File1=/gone/old.bmp\r\n";
    WriteBytes(strIni, Bytes(strBefore.begin(), strBefore.end()));
    Start();
    // The key does not exist yet, so the default passed in comes back.
    EXPECT_EQ(m_pApp->GetProfileInt("View", "Quality", 5), 5);
    EXPECT_TRUE(m_pApp->WriteProfileInt("View", "Quality", 2));
    // The file spells it "Key = 1": the lookup ignores case and leaves out the spaces around the
    // value.
    EXPECT_EQ(m_pApp->GetProfileString("Other Program", "key").str(), "1");
    m_pApp->OpenDocumentFile(strPicture.c_str());
    Command(ID_APP_EXIT);
    // The new picture takes File1 and the old entry moves to File2, although its file does not
    // exist: entries are not checked against the disk here. The added lines take the file's CRLF
    // ends. No OpenFolder appears, since the picture was opened without the Open dialog.
    EXPECT_EQ(ReadText(strIni),
              "; kept by hand\r\n[Other Program]\r\nKey = 1\r\n\r\n[Recent File List]\r\n"
              "File1=" +
                  strPicture + "\r\nFile2=/gone/old.bmp\r\n\r\n[View]\r\nQuality=2\r\n");
    m_pApp.reset();
    Flush();
    Start();
    EXPECT_EQ(m_pApp->GetProfileInt("View", "Quality", 5), 2);
}

// Qt's own file dialogs, driven as a user would.
TEST_F(ShellFileTest, RealOpenDialogTakesSeveralFiles) {
    std::string a = WriteBitmap("a.bmp", 8, 8), b = WriteBitmap("b.bmp", 8, 8);
    // Without a script the application shows Qt's real dialogs, so from here on someone has to
    // answer them.
    m_pApp->m_ui.SetScript(nullptr);
    QStringList seenFilters;
    QString strCaption;
    // Has to be set before the command, which does not return while the modal dialog is up. The
    // timer fires inside the dialog's own event loop, and the locals it refers to are still alive
    // because the command is waiting.
    QTimer::singleShot(100, [&] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        strCaption = pDialog->windowTitle();
        seenFilters = pDialog->nameFilters();
        // The names typed below have no folder, so the dialog must first stand in the one that
        // holds them.
        pDialog->setDirectory(QString::fromStdString(m_dir.Path().string()));
        pDialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.bmp\" \"b.bmp\"");
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's own handling of the typed names still runs.
        static_cast<QDialog*>(pDialog)->accept();
    });
    // The 24-bit files need no answer from the bitmap-type dialog.
    Command(ID_FILE_OPEN);
    EXPECT_EQ(strCaption, "Open");
    EXPECT_EQ(
        seenFilters,
        (QStringList{"All pictures (*.bmp *.png *.jpg *.jpeg *.webp *.gif *.tga *.vqt)",
                     "Bitmaps (*.bmp)", "PNG pictures (*.png)", "JPEG pictures (*.jpg *.jpeg)",
                     "WebP pictures (*.webp)", "GIF pictures (*.gif)", "TGA pictures (*.tga)",
                     "VQ Texture Files (*.vqt)"}));
    EXPECT_EQ(Titles(Docs()), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST_F(ShellFileTest, RealSaveDialogOffersTheTexturePath) {
    CPelmorDoc* pTexture = OpenAndCompress("wall.bmp", 16, 16);
    ASSERT_EQ(pTexture->GetDocKind(), DOC_TEXTURE);
    // Only now, after the texture has been made, so that the steps before it still run with the
    // scripted answers.
    m_pApp->m_ui.SetScript(nullptr);
    QString strOffered;
    std::string strTarget = m_dir.File("wall.vqt");
    WriteBytes(strTarget, {1, 2, 3});  // replaced after a question
    QString strQuestion;
    QTimer::singleShot(100, [&] {
        auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        strOffered = pDialog->selectedFiles().value(0);
        EXPECT_EQ(pDialog->selectedNameFilter(), "VQ Texture Files (*.vqt)");
        // Set before accept(), which does not return while the replace question is open. Set after
        // it, nothing would press Yes and the test would hang.
        QTimer::singleShot(100, [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(pBox, nullptr);
            strQuestion = pBox->text();
            pBox->button(QMessageBox::Yes)->click();
        });
        static_cast<QDialog*>(pDialog)->accept();
    });
    Command(ID_FILE_SAVE);
    EXPECT_EQ(strOffered.toStdString(), strTarget);
    EXPECT_EQ(strQuestion.toStdString(), "wall.vqt already exists.\nDo you want to replace it?");
    EXPECT_EQ(Head(strTarget, 4), "0tqv");
}

// The scene of the README's screenshot (scripts/screenshot.sh holds it on
// screen with PELMOR_SCREENSHOT_SECONDS): three pictures and a texture,
// tiled, every window whole inside the main window; the texture at Max
// quality four times as large, side by side with its picture, the pointer
// over it and its figures in the status bar.
TEST_F(ShellFileTest, ScreenshotSceneTilesEveryWindowInView) {
    using PIXEL = std::function<std::array<int, 3>(int x, int y, int n)>;
    // Each function gets x and y from the top-left corner.
    const PIXEL hills = [](int x, int y, int) -> std::array<int, 3> {
        // The sun is a disc of radius 40 around (170, 80), so its lower edge lies at y = 120. The
        // scroll position near the end of the test is worked out from these numbers.
        double dx = x - 170.0, dy = y - 80.0;
        bool bSun = dx * dx + dy * dy < 40.0 * 40.0;
        bool bHill = y > 180 + 20 * std::sin(x / 30.0);
        if (bSun) return {255, 210, 60};
        if (bHill) return {40 + x / 8, 120 + (x ^ y) % 40, 40};
        return {60 + y / 2, 120 + y / 3, 230 - y / 4};
    };
    const PIXEL bricks = [](int x, int y, int n) -> std::array<int, 3> {
        // At n = 256 a row is 16 pixels high and a brick 32 wide, and odd rows are shifted by 16,
        // half a brick. The lower limit of 4 keeps small pictures from shrinking to nothing but
        // mortar.
        int s = std::max(4, n / 16), row = y / s, off = row % 2 ? s : 0;
        if (y % s == 0 || (x + off) % (2 * s) == 0) return {200, 195, 185};
        int k = ((x + off) / (2 * s) * 7 + row * 13) % 5;
        return {150 + k * 12, 60 + k * 6, 45 + k * 4};
    };
    const PIXEL rings = [](int x, int y, int n) -> std::array<int, 3> {
        double t = 0.5 + 0.5 * std::sin(std::hypot(x - n / 2.0, y - n / 2.0) / n * 60);
        return {int(120 + 100 * t), int(80 + 60 * t), int(40 + 30 * t)};
    };
    const PIXEL tiles = [](int x, int y, int n) -> std::array<int, 3> {
        // At n = 64 the squares are 8 pixels wide, eight to a side. The lower limit of 1 avoids a
        // division by zero when n is below 8.
        int s = std::max(1, n / 8);
        return ((x / s) + (y / s)) % 2 ? std::array<int, 3>{230, 230, 230}
                                       : std::array<int, 3>{40, 90, 170};
    };
    auto write = [&](const char* pszName, int n, const PIXEL& pixel) {
        Bytes bytes;
        for (int y = n - 1; y >= 0; --y) {  // rows are stored bottom-up
            for (int x = 0; x < n; ++x) {
                auto [r, g, b] = pixel(x, y, n);
                // Bitmaps store blue first. The casts wrap instead of clamping, so a painter must
                // keep its values within 0 to 255. No padding is added: rows of 256 and 64 pixels
                // take 768 and 192 bytes, already the multiple of four that the format asks for.
                bytes.insert(bytes.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
            }
        }
        WriteBytes(m_dir.File(pszName), MakeBmp(n, n, 24, bytes));
        return m_dir.File(pszName);
    };
    Main()->setGeometry(40, 40, 1024, 680);
    // hills.bmp comes last so that it is the active document when the compress command below runs.
    Open({write("bricks.bmp", 256, bricks), write("tiles_64.bmp", 64, tiles),
          write("hills.bmp", 256, hills)});
    // The last picture made into a texture at the highest quality, seen
    // four times as large beside the picture it was made from.
    Command(ID_QUALITY_MAX);
    Command(ID_MIPMAP_COMPRESS);
    CMDIChildWnd* pTexture = Main()->MDIGetActive();
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_ZOOM_IN);
    Command(ID_VIEW_SIDE_BY_SIDE);
    Command(ID_WINDOW_TILE_HORZ);
    // The pointer over the texture first: the status bar takes the rows its
    // figures need before the windows are placed in the room left.
    auto* pView = static_cast<CScrollView*>(pTexture->GetActiveView());
    // Worked out anew at each call because the view changes size when the windows are placed. The
    // size is in device pixels while mouse events use logical ones: a view of 800 by 600 at a
    // ratio of 2 gives (203, 153).
    auto point = [pView] {
        const QSize view = pView->GetDeviceViewSize();
        return QPointF(view.width() / 2.0 + 6, view.height() / 2.0 + 6) /
               pView->devicePixelRatio();
    };
    auto hover = [pView, &point] {
        const QPointF pt = point();
        QMouseEvent move(QEvent::MouseMove, pt, pView->viewport()->mapToGlobal(pt),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pView->viewport(), &move);
        Flush();
        Flush();
    };
    hover();
    // The texture's window the widest: the bitmaps in a column on the left.
    const QRect client = Main()->GetMdiArea()->viewport()->rect();
    int y = 0;
    for (QMdiSubWindow* pFrame : Main()->GetMdiArea()->subWindowList()) {
        if (pFrame == pTexture) continue;
        // The three bitmaps share the height, each getting a third of it rounded down, so the
        // column can end up to two pixels short but never runs past the client area.
        pFrame->setGeometry(0, y, 280, client.height() / 3);
        y += client.height() / 3;
    }
    pTexture->setGeometry(280, 0, client.width() - 280, client.height());
    Main()->MDIActivate(pTexture);
    Flush();
    EXPECT_TRUE(m_script.m_messages.empty());
    const auto frames = Main()->GetMdiArea()->subWindowList();
    EXPECT_EQ(frames.size(), 4);
    // The texture looks at the lower edge of the sun, texel by texel, and
    // the pointer rests on it.
    const QSize view = pView->GetDeviceViewSize();
    // Puts texel (168, 118), just inside the sun's lower edge, at the middle of the view. At four
    // times the size it lies at (672, 472); for a view of 700 by 600 the scroll position is then
    // (322, 172).
    pView->ScrollToDevicePosition(QPoint(4 * 168 - view.width() / 2, 4 * 118 - view.height() / 2));
    hover();
    // The second hover must not have made the status bar grow, since the windows were placed by
    // the earlier measure of the client area.
    EXPECT_EQ(Main()->GetMdiArea()->viewport()->rect(), client);
    for (const QMdiSubWindow* pFrame : frames) {
        EXPECT_TRUE(client.contains(pFrame->geometry())) << pFrame->windowTitle().toStdString();
    }
    // Zero when the variable is unset or not a number, and then the loop below ends at once, as an
    // ordinary test run needs.
    double seconds = qEnvironmentVariableIntValue("PELMOR_SCREENSHOT_SECONDS");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

// The File menu's recent entries shorten the folders and keep the whole
// file name, so two long names that start alike stay apart.
TEST_F(ShellFileTest, RecentFileMenuKeepsWholeFileNames) {
    std::filesystem::create_directories(m_dir.File("textures/metal/plates"));
    const std::vector<std::string> names = {
        "textures/metal/plates/a_very_long_texture_file_name_one.bmp",
        "textures/metal/plates/a_very_long_texture_file_name_two.bmp",
        "textures/metal/plates/rust.bmp",
    };
    for (const std::string& strName : names) Open({WriteBitmap(strName, 4, 4)});
    Main()->UpdateRecentFileMenu();
    std::vector<std::string> shown;
    for (UINT n = 0; n < 3; ++n) {
        QAction* pAction = Main()->GetAction(ID_FILE_MRU_FILE1 + n);
        ASSERT_TRUE(pAction->isVisible());
        shown.push_back(pAction->text().toStdString());
    }
    // Newest first; "&n " before each entry.
    EXPECT_TRUE(shown[0].ends_with("/.../rust.bmp")) << shown[0];
    EXPECT_LE(shown[0].size(), 33u) << shown[0];
    // The file name alone has 37 characters, more than the 30 an entry otherwise keeps to. All
    // folders are dropped and the limit gives way, because cutting the name would make this entry
    // and the next look alike.
    EXPECT_EQ(shown[1], "&2 a_very_long_texture_file_name_two.bmp");
    EXPECT_EQ(shown[2], "&3 a_very_long_texture_file_name_one.bmp");
}
