// The profile file, the recent-file list kept in it, and the file dialog's
// filter string: no Qt, so these run under the sanitizers too.
#include "platform/core/profile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/filedialog.h"
#include "support/child.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

// Checks how a profile file is read, merged and saved, and the recent-file list and file dialog
// that go with it. Most tests write a file as text, load it into a CProfile, change values through
// WriteProgramValues() or the Write calls, save, and compare the whole text that results. Where a
// save must not touch the file, the file is backdated and stamped first, and the stamp is compared
// afterwards. The order matters there: write, backdate, stamp, then save. Steps that lower a limit
// of the process run in a child.
void WriteText(const std::string& strPath, const std::string& strText) {
    WriteBytes(strPath, Bytes(strText.begin(), strText.end()));
}

// What the application does at exit: the recent-file list and the page count.
void WriteProgramValues(CProfile& profile, const std::vector<const char*>& recent, int nPages) {
    CRecentFileList list("Recent File List", "File%d", 4, 30);
    // Add() puts its path at the front, so the paths go in backwards and recent[0] ends up as
    // File1.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) list.Add(*it);
    list.WriteList(profile);
    profile.WriteInt("Settings", "PreviewPages", nPages);
}

// Which file stands at a path, and when it was last written.
struct FILESTAMP {
    // Both fields are needed: a write in place keeps the inode but moves the time, while a
    // replacement brings in another inode.
    ino_t nIno;
    timespec mtime;
    bool operator==(const FILESTAMP& o) const {
        return nIno == o.nIno && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FILESTAMP StampOf(const std::string& strPath) {
    // stat() follows links, so a stamp taken through a link describes the file behind it.
    struct stat st = {};
    ::stat(strPath.c_str(), &st);
    return {st.st_ino, st.st_mtim};
}

// Backdates a file, so that any write would show in its time.
void Backdate(const std::string& strPath) {
    // Access time, then modification time. Without a time far in the past, a rewrite right after
    // the first write could fall within the clock's resolution and go unseen.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, strPath.c_str(), times, 0);
}

}  // namespace

TEST(Profile, ReadsWhatItWritesAndKeepsOtherSections) {
    CTempDir dir;
    // Neither folder exists yet, so Save() has to make both.
    std::string strPath = dir.File("sub/dir/pelmor.ini");
    CProfile profile;
    // A missing file makes Load() return false, but the profile stays usable, as the writes below
    // show.
    EXPECT_FALSE(profile.Load(strPath.c_str()));
    // The value holds an equals sign of its own: only the first one on a line parts the name from
    // the value.
    profile.WriteString("Other", "Key", "a\\b=c");
    CRecentFileList list("Recent File List", "File%d", 4, 30);
    // The third path repeats the first. The list goes from 1 to 2,1 and then 1,2: a repeat moves
    // to the front and adds no entry.
    for (const char* psz : {"/a/1.bmp", "/a/2.bmp", "/a/1.bmp"}) list.Add(psz);
    list.WriteList(profile);
    profile.WriteInt("Settings", "PreviewPages", 2);
    ASSERT_TRUE(profile.Save(strPath.c_str()));
    // Sections come out in the order they were first written, with one blank line between them.
    EXPECT_EQ(ReadText(strPath),
              "[Other]\nKey=a\\b=c\n\n[Recent File List]\nFile1=/a/1.bmp\nFile2=/a/2.bmp\n\n"
              "[Settings]\nPreviewPages=2\n");

    CProfile again;
    ASSERT_TRUE(again.Load(strPath.c_str()));
    // Section and entry names match whatever their case; the value keeps its own.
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
    // The last two columns are what a reader gets from the bytes. Spaces around names and values
    // and the carriage return of a CRLF are dropped, and a section header without its bracket
    // opens no section, so the entry below it is not found.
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
        // The result is left unchecked because here only the values that come out count.
        profile.Load(strPath.c_str());
        EXPECT_EQ(profile.GetString("Recent File List", "File1").str(), row.pszFile1)
            << row.pszName;
        // The value of eleven nines does not fit an int and gives 0, which is also the default
        // passed in.
        EXPECT_EQ(profile.GetInt("Settings", "PreviewPages", 0), row.nPreview) << row.pszName;
    }
    // A folder in the file's place reads as empty and cannot be written.
    CProfile profile;
    EXPECT_FALSE(profile.Load(dir.Path().string().c_str()));
    profile.WriteString("A", "B", "C");
    EXPECT_FALSE(profile.Save(dir.Path().string().c_str()));
}

TEST(Profile, SavingChangesOnlyTheProgramsOwnValues) {
    CTempDir dir;
    // Each row is a whole file before and after the same three values are written. An existing
    // entry is changed in place and keeps its spelling, the spaces around its equals sign and its
    // line end. File3 goes because the list now holds two paths, while Extra, which is not a
    // numbered entry, stays. Where a section appears twice, the first one takes the values and the
    // second is left as it was.
    struct ROW {
        const char* pszName;
        std::string strBefore, strAfter;
    } const rows[] = {
        {"comments, other sections and entries, CRLF, spaces around =",
         "; Pelmor\r\n[Other]\r\nKey = a;b\r\n\r\n[Recent File List]\r\n; newest first\r\n"
         "File1 = /old/1.bmp\r\nFile2=/old/2.bmp\r\nFile3=/old/3.bmp\r\nExtra=kept\r\n\r\n"
         "[Settings]\r\nPreviewPages=1\r\n",
         "; Pelmor\r\n[Other]\r\nKey = a;b\r\n\r\n[Recent File List]\r\n; newest first\r\n"
         "File1 = /new/1.bmp\r\nFile2=/old/2.bmp\r\nExtra=kept\r\n\r\n"
         "[Settings]\r\nPreviewPages=2\r\n"},
        {"no line end at the end, our sections missing", "[Other]\nx=1",
         "[Other]\nx=1\n\n[Recent File List]\nFile1=/new/1.bmp\nFile2=/old/2.bmp\n\n"
         "[Settings]\nPreviewPages=2\n"},
        {"a mark, entries before any section, names in another case, a second section",
         "\xEF\xBB\xBFtop=1\n[recent file list]\nfile2=/x\n[Recent File List]\nFile1=/dup\n",
         "\xEF\xBB\xBFtop=1\n[recent file list]\nfile2=/old/2.bmp\nFile1=/new/1.bmp\n"
         "[Recent File List]\nFile1=/dup\n\n[Settings]\nPreviewPages=2\n"},
        {"new entries go after the last entry, before comments",
         "[Recent File List]\nFile1=/a\n; pages\n[Settings]\nPreviewPages=2\n",
         "[Recent File List]\nFile1=/new/1.bmp\nFile2=/old/2.bmp\n; pages\n[Settings]\n"
         "PreviewPages=2\n"},
        {"empty", "",
         "[Recent File List]\nFile1=/new/1.bmp\nFile2=/old/2.bmp\n\n[Settings]\n"
         "PreviewPages=2\n"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.pszName);
        const std::string strPath = dir.File("pelmor.ini");
        WriteText(strPath, row.strBefore);
        CProfile profile;
        // An empty file that exists loads successfully, unlike a missing one.
        EXPECT_TRUE(profile.Load(strPath.c_str()));
        WriteProgramValues(profile, {"/new/1.bmp", "/old/2.bmp"}, 2);
        ASSERT_TRUE(profile.Save(strPath.c_str())) << profile.GetError();
        EXPECT_EQ(ReadText(strPath), row.strAfter);

        // The same values again write nothing, from this profile (the exit
        // saves twice) or one read afresh (the next run).
        Backdate(strPath);
        // Taken after the backdating, so it holds the old time and the inode that the first save
        // left.
        const FILESTAMP saved = StampOf(strPath);
        WriteProgramValues(profile, {"/new/1.bmp", "/old/2.bmp"}, 2);
        ASSERT_TRUE(profile.Save(strPath.c_str()));
        EXPECT_TRUE(StampOf(strPath) == saved) << "rewritten with nothing changed";
        EXPECT_EQ(ReadText(strPath), row.strAfter);
        CProfile again;
        ASSERT_TRUE(again.Load(strPath.c_str()));
        CRecentFileList list("Recent File List", "File%d", 4, 30);
        list.ReadList(again);
        // The files had up to three numbered entries before; exactly two must read back, so no old
        // one lingers behind the new.
        ASSERT_EQ(list.GetCount(), 2);
        EXPECT_EQ(list[0].str(), "/new/1.bmp");
        EXPECT_EQ(again.GetInt("Settings", "PreviewPages", 0), 2);
        Backdate(strPath);
        const FILESTAMP before = StampOf(strPath);
        WriteProgramValues(again, {"/new/1.bmp", "/old/2.bmp"}, 2);
        ASSERT_TRUE(again.Save(strPath.c_str()));
        EXPECT_TRUE(StampOf(strPath) == before) << "rewritten with nothing changed";
    }
}

// A file that does not parse as a profile is foreign as a whole: loading fails with a reason,
// nothing in it can be read, and later saves to it are refused. One bad line is enough, however
// good the others are.
TEST(Profile, FilesThatAreNotProfilesAreNeverWritten) {
    CTempDir dir;
    std::string strValid = "[Recent File List]\nFile1=/a.bmp\n";
    // Grows from here with proper comment lines only, so its size is the one reason to refuse it.
    std::string strLarge = strValid;
    while (strLarge.size() <= PROFILE_MAX_BYTES) strLarge += "; padding padding padding\n";
    struct ROW {
        const char* pszName;
        std::string strText;
        const char* pszWhy;
    } const rows[] = {
        {"binary", std::string("\0\x01\xFF[\n==\n", 7), "binary"},
        {"a copy of a password file", "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:\n",
         "line 1 is neither"},
        {"one line of something else", strValid + "File2\n", "line 3 is neither"},
        {"unclosed section", "[Recent File List\nFile1=/a.bmp\n", "line 1 is neither"},
        {"a carriage return inside a line", "[Settings]\nPreviewPages=1\rFile1=x\n", "binary"},
        {"an entry without a name", "[Settings]\n = 4\n", "line 2 is neither"},
        {"over the size limit", strLarge, "larger than"},
    };
    // The second pass reaches the same target through a link, to show that a refused save neither
    // writes through the link nor puts a plain file in its place.
    for (const bool bThroughLink : {false, true}) {
        for (const ROW& row : rows) {
            SCOPED_TRACE(std::string(row.pszName) + (bThroughLink ? ", through a link" : ""));
            const std::string strTarget = dir.File("target");
            std::string strPath = strTarget;
            WriteText(strTarget, row.strText);
            if (bThroughLink) {
                strPath = dir.File("pelmor.ini");
                // Takes away the link of the row before, not its target; creating a link over an
                // existing name would throw.
                fs::remove(strPath);
                fs::create_symlink(strTarget, strPath);
            }
            Backdate(strTarget);
            const FILESTAMP before = StampOf(strTarget);
            CProfile profile;
            EXPECT_FALSE(profile.Load(strPath.c_str()));
            EXPECT_TRUE(profile.IsForeign());
            EXPECT_NE(profile.GetError().find(row.pszWhy), std::string::npos) << profile.GetError();
            // Some rows begin with a valid File1 line, and even that must not come through.
            EXPECT_EQ(profile.GetString("Recent File List", "File1").str(), "");
            WriteProgramValues(profile, {"/new.bmp"}, 3);
            // The new values above leave something to save, so the refusal comes from the foreign
            // file and not from a lack of changes.
            EXPECT_FALSE(profile.Save(strPath.c_str()));
            EXPECT_TRUE(StampOf(strTarget) == before);
            EXPECT_TRUE(ReadText(strTarget) == row.strText);
            // True only in the second pass: the link is still a link, and the plain path is still
            // a plain file.
            EXPECT_EQ(fs::is_symlink(strPath), bThroughLink);
        }
    }
    // A folder in the file's place reads as empty and cannot be written.
    CProfile profile;
    EXPECT_FALSE(profile.Load(dir.Path().string().c_str()));
    // The reason is the system's own text for the error, where the rows above get the profile's
    // own wording.
    EXPECT_EQ(profile.GetError(), "Is a directory");
    profile.WriteString("A", "B", "C");
    EXPECT_FALSE(profile.Save(dir.Path().string().c_str()));
}

TEST(Profile, NothingToSaveWritesNothing) {
    CTempDir dir;
    // No file and nothing to keep: neither the file nor its folder is made.
    const std::string strMissing = dir.File("config/Pelmor/pelmor.ini");
    CProfile empty;
    // A missing file returns false but is neither foreign nor an error. That difference lets a
    // first run save later, while a foreign file blocks it.
    EXPECT_FALSE(empty.Load(strMissing.c_str()));
    EXPECT_FALSE(empty.IsForeign());
    EXPECT_EQ(empty.GetError(), "");
    CRecentFileList none("Recent File List", "File%d", 4, 30);
    // Writing an empty list adds no entry and no section, so the profile still has nothing to
    // save.
    none.WriteList(empty);
    // Having nothing to write counts as success.
    EXPECT_TRUE(empty.Save(strMissing.c_str()));
    EXPECT_FALSE(fs::exists(dir.File("config")));

    // Written once, then asked again (the close of the main window and the
    // end of the run both save).
    WriteProgramValues(empty, {"/a.bmp"}, 1);
    // The first real value makes both the file and its two folders.
    ASSERT_TRUE(empty.Save(strMissing.c_str()));
    Backdate(strMissing);
    const FILESTAMP written = StampOf(strMissing);
    WriteProgramValues(empty, {"/a.bmp"}, 1);
    ASSERT_TRUE(empty.Save(strMissing.c_str()));
    EXPECT_TRUE(StampOf(strMissing) == written);
}

TEST(Profile, WritesReplaceTheFileWholeAndKeepItWhenTheyFail) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "config");
    fs::create_directories(dir.Path() / "elsewhere");
    const std::string strTarget = dir.File("elsewhere/real.ini");
    const std::string strOld = "[Other]\nx=1\n";
    WriteText(strTarget, strOld);
    // A second name for the old file shows whether it was changed in place.
    fs::create_hard_link(strTarget, dir.File("elsewhere/old-file"));
    const std::string strLink = dir.File("config/pelmor.ini");
    // The target is relative, so it has to be resolved from the folder the link is in, not from
    // the working directory.
    fs::create_symlink("../elsewhere/real.ini", strLink);

    // A write that fails (the file-size limit) keeps the file as it was.
    const CHILDRESULT r = RunInChild([&](std::string& strSaid) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The old text alone is 12 bytes, so any full rewrite passes the limit of 8. With SIGXFSZ
        // ignored, the write then fails with an error instead of ending the child.
        const rlimit limit = {8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CProfile profile;
        profile.Load(strLink.c_str());
        WriteProgramValues(profile, {"/a.bmp"}, 0);
        const BOOL bSaved = profile.Save(strLink.c_str());
        strSaid = profile.GetError();
        // Status 0 means the save was refused, which is what the parent expects.
        return bSaved ? 1 : 0;
    });
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strSaid, "File too large");
    EXPECT_EQ(ReadText(strTarget), strOld);

    CProfile profile;
    ASSERT_TRUE(profile.Load(strLink.c_str()));
    WriteProgramValues(profile, {"/a.bmp"}, 0);
    ASSERT_TRUE(profile.Save(strLink.c_str()));
    // The save went to the file behind the link, and the link itself was not replaced.
    EXPECT_TRUE(fs::is_symlink(strLink));
    const std::string strNew =
        strOld + "\n[Recent File List]\nFile1=/a.bmp\n\n[Settings]\nPreviewPages=0\n";
    EXPECT_EQ(ReadText(strTarget), strNew);
    // Both names shared one inode. The old text here means that the new text went to a new file,
    // which then took over the name real.ini.
    EXPECT_EQ(ReadText(dir.File("elsewhere/old-file")), strOld);
    // Just real.ini and old-file: no temporary file remains beside the target, and none beside the
    // link either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "elsewhere"), {}), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "config"), {}), 1);
}

TEST(Profile, AFileChangedMeanwhileIsReadAgain) {
    CTempDir dir;
    const std::string strPath = dir.File("pelmor.ini");
    WriteText(strPath, "[Recent File List]\nFile1=/a.bmp\n");
    CProfile profile;
    ASSERT_TRUE(profile.Load(strPath.c_str()));
    // The only value this profile changes itself; File1 was merely read.
    profile.WriteInt("View", "Quality", 2);
    // Another copy of the program, or an editor, writes the file meanwhile.
    WriteText(strPath, "[Recent File List]\nFile1=/b.bmp\n[Theirs]\ny=2\n");
    // Save() notices the newer text and puts its own changes into that. File1 therefore stays
    // /b.bmp and does not go back to the /a.bmp loaded earlier, and the new section [Theirs]
    // survives.
    ASSERT_TRUE(profile.Save(strPath.c_str()));
    EXPECT_EQ(ReadText(strPath),
              "[Recent File List]\nFile1=/b.bmp\n[Theirs]\ny=2\n\n[View]\nQuality=2\n");
    // ... or puts something else there: it is left alone.
    const std::string strOther = "not = a\nprofile\n";
    WriteText(strPath, strOther);
    // A value other than the one already saved, so that there is a change to write.
    profile.WriteInt("View", "Quality", 3);
    EXPECT_FALSE(profile.Save(strPath.c_str()));
    EXPECT_EQ(ReadText(strPath), strOther);

    // ... or appends to it while saves replace it, a line at a time and
    // opening the file for each, as `echo ... >> pelmor.ini` does.
    WriteText(strPath, "[Recent File List]\nFile1=/a.bmp\n");
    // Loading a proper file makes the same object able to save again after the refusal.
    ASSERT_TRUE(profile.Load(strPath.c_str()));
    constexpr int nLines = 650;
    // Atomic because one thread sets it while the other polls it.
    std::atomic<bool> bDone{false};
    std::thread appender([&] {
        for (int i = 0; i < nLines; ++i) {
            const std::string strLine = "; line " + std::to_string(i) + "\n";
            // There is no O_CREAT, so the path must name a file at every moment. A save that
            // removed the old file before putting the new one there would make this open fail, and
            // the write below with it.
            const int fd = ::open(strPath.c_str(), O_WRONLY | O_APPEND);
            EXPECT_EQ(::write(fd, strLine.data(), strLine.size()), ssize_t(strLine.size()));
            ::close(fd);
            // Spreads the appends over at least 65 milliseconds in all, so that many saves fall
            // between them.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        bDone = true;
    });
    int nSaves = 0;
    // At least one save runs even if the appender has already finished, so nSaves - 1 below is a
    // value that was really written.
    for (; !bDone || nSaves == 0; ++nSaves) {
        profile.WriteInt("Settings", "Saves", nSaves);
        EXPECT_TRUE(profile.Save(strPath.c_str())) << profile.GetError();
    }
    // The text is read only after the last append and the last save, so nothing can still change
    // it.
    appender.join();
    const std::string strText = ReadText(strPath);
    int nMissing = 0;
    for (int i = 0; i < nLines; ++i) {
        const std::string strLine = "; line " + std::to_string(i) + "\n";
        const size_t nAt = strText.find(strLine);
        nMissing += nAt == std::string::npos;
        // For a lost line nAt is npos, and npos + 1 wraps to 0, so this searches the whole text
        // again and finds nothing. A lost line is thus counted above and not also reported as a
        // double.
        EXPECT_EQ(strText.find(strLine, nAt + 1), std::string::npos) << "twice: " << strLine;
    }
    EXPECT_EQ(nMissing, 0) << "of " << nLines << " lines, over " << nSaves << " saves";
    // The last value saved must be in the file, so the appends did not push out the profile's own
    // changes either.
    EXPECT_NE(strText.find("Saves=" + std::to_string(nSaves - 1) + "\n"), std::string::npos);
}

TEST(Profile, AnySectionOfItsOwnAndNothingThatBreaksALine) {
    CTempDir dir;
    const std::string strPath = dir.File("pelmor.ini");
    CProfile profile;
    EXPECT_TRUE(profile.WriteInt("View", "Quality", 2));
    // The outer spaces are dropped at once, not only by the next load, so memory and file agree.
    EXPECT_TRUE(profile.WriteString("View", "Name", "  spaced  "));
    EXPECT_EQ(profile.GetInt("view", "QUALITY", 0), 2);
    EXPECT_EQ(profile.GetString("View", "Name").str(), "spaced") << "as it will read back";
    // Written out as they are, these would read back as something else. The first value would
    // start a [Settings] section of its own, a bracket would end the section name early, an equals
    // sign would split the entry name, and a leading bracket or semicolon would turn the entry
    // into a header or a comment.
    struct BAD {
        const char *pszSection, *pszEntry, *pszValue;
    } const bad[] = {
        {"View", "Quality", "1\n[Settings]\nPreviewPages=9"},
        {"View", "Quality", "1\r"},
        {"View", "Quality", "\x01"},
        {"Vi]ew", "Quality", "1"},
        {"View\n", "Quality", "1"},
        {"View", "Qua=lity", "1"},
        {"View", "[Quality", "1"},
        {"View", ";Quality", "1"},
        {"View", "", "1"},
    };
    for (const BAD& b : bad) {
        SCOPED_TRACE(std::string(b.pszSection) + "/" + b.pszEntry + "/" + b.pszValue);
        EXPECT_FALSE(profile.WriteString(b.pszSection, b.pszEntry, b.pszValue));
    }
    // The refused writes left the earlier value in place.
    EXPECT_EQ(profile.GetInt("View", "Quality", 0), 2);
    // A recent file whose name holds a line end is left out of the file only.
    CRecentFileList list("Recent File List", "File%d", 4, 30);
    list.Add("/b.bmp");
    list.Add("/evil\n[Settings]\nPreviewPages=9\n.bmp");
    list.Add("/a.bmp");
    // The list holds a, the bad name and b, newest first. The bad one is skipped and the numbers
    // close up, so b becomes File2 and no gap is left at its place.
    list.WriteList(profile);
    // Written above but never saved, so it must leave no trace in the file.
    profile.DeleteEntry("View", "Name");
    ASSERT_TRUE(profile.Save(strPath.c_str()));
    EXPECT_EQ(ReadText(strPath),
              "[View]\nQuality=2\n\n[Recent File List]\nFile1=/a.bmp\nFile2=/b.bmp\n");
}

TEST(Profile, ALargeFileIsReadAndKeptWhole) {
    // 80,000 sections, about a megabyte: read in one pass (the time is in
    // bench/), every section found, and kept byte for byte.
    CTempDir dir;
    const std::string strPath = dir.File("pelmor.ini");
    std::string strText;
    for (int i = 0; i < 80000; ++i) {
        // Each value equals its section's number, so a lookup that lands in the wrong section
        // shows.
        strText += "[Section " + std::to_string(i) + "]\nvalue=" + std::to_string(i) + "\n";
    }
    WriteText(strPath, strText);
    CProfile profile;
    ASSERT_TRUE(profile.Load(strPath.c_str()));
    // The first and last sections, each asked for in another case than the file uses.
    EXPECT_EQ(profile.GetInt("section 0", "value", -1), 0);
    EXPECT_EQ(profile.GetInt("Section 79999", "Value", -1), 79999);
    // An edit in the middle shows that the text on both sides of it is kept.
    EXPECT_TRUE(profile.WriteInt("Section 40000", "value", 7));
    WriteProgramValues(profile, {"/a.bmp"}, 0);
    ASSERT_TRUE(profile.Save(strPath.c_str()));
    std::string strExpected = strText;
    // Replaces 27 characters: 16 for the header with its line end and 11 for value=40000. The line
    // end after the value stays.
    strExpected.replace(strExpected.find("[Section 40000]\nvalue=40000"), 27,
                        "[Section 40000]\nvalue=7");
    strExpected += "\n[Recent File List]\nFile1=/a.bmp\n\n[Settings]\nPreviewPages=0\n";
    // A plain comparison, so a mismatch does not print two texts of a megabyte each.
    EXPECT_TRUE(ReadText(strPath) == strExpected);
}

TEST(RecentFileList, KeepsTheNewestFourAndShortensForTheMenu) {
    CRecentFileList list("Recent File List", "File%d", 4, 30);
    // After four paths the list is 4,3,2,1. Adding /5 pushes out /1, and adding /3 again moves it
    // to the front, which leaves 3,5,4,2.
    for (const char* psz : {"/1", "/2", "/3", "/4", "/5", "/3"}) list.Add(psz);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list[0].str(), "/3");
    EXPECT_EQ(list[1].str(), "/5");
    EXPECT_EQ(list[3].str(), "/2");
    list.Remove(1);
    // An index past the end is ignored, so only /5 has gone.
    list.Remove(9);
    EXPECT_EQ(list.GetCount(), 3);

    struct ROW {
        const char* pszPath;
        const char* pszShown;
    };
    // A path within 30 characters is shown as it is. The second has 38, so the folders between the
    // first one and the file name become dots. In the third the first folder alone would bring the
    // result to 40, so it is dropped as well.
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
    // Without a folder to drop, a name of 35 characters comes back unchanged.
    EXPECT_EQ(CRecentFileList::AbbreviatePath("a_very_long_texture_file_name_2.vqt", 30).str(),
              "a_very_long_texture_file_name_2.vqt");
}

TEST(FileDialog, FilterStringsAndScriptedAnswers) {
    using FILTERS = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(CFileDialog::ParseFilter("Bitmaps (*.bmp)|*.bmp|VQ Texture Files (*.vqt)|*.vqt||"),
              (FILTERS{{"Bitmaps (*.bmp)", "*.bmp"}, {"VQ Texture Files (*.vqt)", "*.vqt"}}));
    // A description without a pattern after it is left out.
    EXPECT_EQ(CFileDialog::ParseFilter("A|a|B"), (FILTERS{{"A", "a"}}));
    EXPECT_EQ(CFileDialog::ParseFilter(nullptr), FILTERS{});

    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    // One answer: the button, the chosen paths and the number of the chosen filter.
    ui.m_fileAnswers.push_back({IDOK, {"/x/a.bmp", "/x/b.bmp"}, 2});
    CFileDialog dialog(TRUE, "*.vqt", nullptr, OFN_ALLOWMULTISELECT, "A|*.a|B|*.b||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2);
    std::vector<std::string> paths;
    // GetNextPathName() moves pos on, and pos becomes zero once the last path has been handed out.
    for (POSITION pos = dialog.GetStartPosition(); pos;)
        paths.push_back(dialog.GetNextPathName(pos).str());
    EXPECT_EQ(paths, (std::vector<std::string>{"/x/a.bmp", "/x/b.bmp"}));
    // An empty queue cancels, and a cancelled dialog hands out no path.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The paths of the first, accepted run are gone and not offered again.
    EXPECT_EQ(dialog.GetStartPosition(), 0u);
    // Puts the previous service back, since ui ends with this test.
    AfxSetUi(pOld);
}
