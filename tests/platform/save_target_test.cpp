// Saves and opens against what really stands at a path: links, devices,
// FIFOs, sockets, long names, other owners, links in shared folders, full
// and read-only file systems; the exit that removes the temporary files of
// saves in progress, and saves killed outright. The saves run both ways: with
// a file that has no name until it is whole, and with a named temporary file
// (what file systems without unnamed files get).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/file.h"
#include "support/child.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

// Checks where the bytes of a save end up and what is left on disk when it fails, ends early or is
// killed. Most tests go through SaveWhy() or Save(), which run Create, Write and Commit on one
// CSafeSaveFile, and then look at the path, its type and the names in its folder. The SafeSave
// tests run twice, as a switch set around each test picks the unnamed or the named way of writing.
// Steps that end the process, drop its rights or lower its limits run in a child, which reports
// back through a status and a text.
struct SAVED {
    bool bOk;
    std::string strWhy;
};

SAVED SaveWhy(const std::string& strPath, const std::string& strText) {
    CSafeSaveFile file;
    // The chain stops at the first step that fails, so the error text read below belongs to that
    // step.
    const bool bOk = file.Create(strPath.c_str()) &&
                     file.Write(strText.data(), DWORD(strText.size())) && file.Commit();
    return {bOk, file.GetErrorText()};
}

bool Save(const std::string& strPath, const std::string& strText) {
    return SaveWhy(strPath, strText).bOk;
}

std::string Text(const std::string& strPath) {
    const Bytes bytes = ReadBytes(strPath);
    return std::string(bytes.begin(), bytes.end());
}

// Any temporary file left in the folder.
bool HasLeftovers(const fs::path& folder) {
    // Looks at this one folder and not below it, so callers check each subfolder on its own.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".pelmor-") != std::string::npos) return true;
    }
    return false;
}

size_t CountNames(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), {}));
}

void MakeSocket(const std::string& strPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, and the copy below leaves the last byte alone, so the path always ends in a zero.
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    // bind() creates the name in the folder, and the name outlives the descriptor closed below.
    // That leaves a socket at the path with nobody behind it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

// Each save test runs with unnamed files allowed (true) and forbidden.
class SafeSave : public ::testing::TestWithParam<bool> {
protected:
    // The switch is shared by the process, so TearDown() sets it back to allowed for the tests
    // outside this fixture.
    void SetUp() override { AllowUnnamedSaveFiles(GetParam()); }
    void TearDown() override { AllowUnnamedSaveFiles(true); }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Both, SafeSave, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             // Ends each test's name with the way it ran, so a failure shows which
                             // of the two broke.
                             return param.param ? "Unnamed" : "Named";
                         });

TEST_P(SafeSave, WhatStandsAtThePathDecidesHowItIsWritten) {
    CTempDir dir;
    const fs::path d = dir.Path();
    WriteBytes(dir.File("plain"), Bytes{'o', 'l', 'd'});
    WriteBytes(dir.File("target"), Bytes{'o', 'l', 'd'});
    fs::create_symlink("target", d / "link");
    fs::create_symlink("link", d / "link-to-link");
    // Leads to a file that does not exist yet in a folder that does, so the save has to create the
    // target and not replace the link.
    fs::create_symlink("sub/made", d / "dangling");
    fs::create_directory(d / "sub");
    fs::create_symlink("/dev/null", d / "null");
    fs::create_directory(d / "folder");
    MakeSocket(dir.File("socket"));

    struct CASE {
        const char* pszName;
        bool bSaves;
        // Null where there is nothing to read back: the device swallows the text, and the folder
        // and the socket refuse it.
        const char* pszWhereTextLands;  // read back from here
    } const cases[] = {
        {"plain", true, "plain"},         {"new", true, "new"},           {"link", true, "target"},
        {"link-to-link", true, "target"}, {"dangling", true, "sub/made"}, {"null", true, nullptr},
        {"folder", false, nullptr},       {"socket", false, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Different for each case: two of the links end at the same target, and equal texts would
        // hide a save that never arrived.
        const std::string strText = std::string("saved as ") + c.pszName;
        EXPECT_EQ(Save(dir.File(c.pszName), strText), c.bSaves);
        if (c.pszWhereTextLands) {
            EXPECT_EQ(Text(dir.File(c.pszWhereTextLands)), strText);
        }
    }
    // Links stay links, the device stays a device, refused paths are untouched.
    for (const char* pszLink : {"link", "link-to-link", "dangling", "null"}) {
        EXPECT_TRUE(fs::is_symlink(d / pszLink)) << pszLink;
    }
    EXPECT_EQ(fs::read_symlink(d / "link"), "target");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_directory(d / "folder"));
    EXPECT_TRUE(fs::is_socket(d / "socket"));
    EXPECT_FALSE(HasLeftovers(d));
    // The dangling link's target is in this folder, so a temporary file made beside that target
    // would be left here.
    EXPECT_FALSE(HasLeftovers(d / "sub"));
}

TEST(SafeSaveFifo, IsWrittenToItsReaderAndNotReplaced) {
    CTempDir dir;
    const std::string strFifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0644), 0);
    std::string strRead;
    // A thread of its own, because opening a FIFO to read waits until someone opens it to write.
    std::thread reader([&] {
        const int fd = ::open(strFifo.c_str(), O_RDONLY);
        char buffer[256];
        // read() gives 0 once the writer has closed its end, and that ends the loop.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            strRead.append(buffer, size_t(n));
        ::close(fd);
    });
    EXPECT_TRUE(Save(strFifo, "through the pipe"));
    // Must come before strRead is looked at, as the reader fills it until it ends.
    reader.join();
    EXPECT_EQ(strRead, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(strFifo));

    // Nobody reading: the save gives up after a few seconds instead of hanging.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SaveWhy(strFifo, "nobody listens").strWhy, "no program reads from the FIFO");
    // A loose bound that only tells giving up from hanging, so a slow machine does not fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(fs::is_fifo(strFifo));
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST_P(SafeSave, ReplacedFileKeepsModeOwnerAndGroup) {
    CTempDir dir;
    const std::string strPath = dir.File("shared.vqt");
    WriteBytes(strPath, Bytes{'o', 'l', 'd'});
    // Gives others no rights, so a replacement made with ordinary default rights would show.
    ASSERT_EQ(::chmod(strPath.c_str(), 0640), 0);
    // Only root can hand a file to someone else; it must not take the file over.
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(::chown(strPath.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(Save(strPath, "new"));
    struct stat st;
    ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (bRoot) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(Text(strPath), "new");
}

TEST_P(SafeSave, NamesUpToTheLimitSave) {
    CTempDir dir;
    // 255 bytes is the usual limit; the temporary name must shorten the
    // name, also between the bytes of a UTF-8 character.
    std::string strUtf8;
    while (strUtf8.size() + 2 <= 254) strUtf8 += "\xC3\xA9";  // é
    // 255 bytes is the limit itself, and from 241 on an addition of more than 14 bytes would pass
    // it. The UTF-8 name has 254 bytes in 127 characters of two bytes each, so a cut at an odd
    // place would split one.
    for (const std::string& strName : {std::string(241, 'a'), std::string(242, 'b'),
                                       std::string(250, 'c'), std::string(255, 'd'), strUtf8}) {
        SCOPED_TRACE(strName.size());
        ASSERT_TRUE(Save(dir.File(strName), "long"));
        EXPECT_EQ(Text(dir.File(strName)), "long");
    }
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST_P(SafeSave, ExitRemovesSavesInProgressAndKeepsCompletedOnes) {
    CTempDir dir;
    const std::string strDone = dir.File("done.vqt"), strBusy = dir.File("busy.vqt");
    WriteBytes(strBusy, Bytes{'o', 'l', 'd'});
    // A child, because the call under test ends the whole process.
    const CHILDRESULT r = RunInChild([&](std::string&) {
        Save(strDone, "complete");
        // Two saves under way, one on another thread, when the end comes.
        CSafeSaveFile busy;
        busy.Create(strBusy.c_str());
        busy.Write("half", 4);
        std::thread other([&] {
            CSafeSaveFile another;
            another.Create(dir.File("other.vqt").c_str());
            // Called from the second thread while both saves are open. Ending a process does not
            // run the destructors of local objects, so the exit itself has to clear away the files
            // of both threads.
            AbandonSavesAndExit(130);
        });
        other.join();
        // Reached only if the exit did not happen; the parent would then see 0 and not 130.
        return 0;
    });
    EXPECT_EQ(r.nStatus, 130);
    EXPECT_EQ(Text(strDone), "complete");
    // The save in progress had written only to its own file, so the old one is whole.
    EXPECT_EQ(Text(strBusy), "old");
    EXPECT_FALSE(fs::exists(dir.File("other.vqt")));
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST_P(SafeSave, AKilledSaveLeavesNoNameWhereItCan) {
    const bool bUnnamed = GetParam();
    CTempDir dir;
    const std::string strOld = dir.File("old.vqt"), strNew = dir.File("new.vqt");
    WriteBytes(strOld, Bytes{'o', 'l', 'd'});
    {
        // Under way, a save shows a name of its own only on the named way.
        CSafeSaveFile replacing, creating;
        ASSERT_TRUE(replacing.Create(strOld.c_str()) && replacing.Write("x", 1));
        ASSERT_TRUE(creating.Create(strNew.c_str()) && creating.Write("x", 1));
        // On the unnamed way only old.vqt can be seen. On the named way each of the two saves adds
        // its temporary name, which makes three. Both saves are dropped at the end of this block,
        // before the kills below.
        EXPECT_EQ(CountNames(dir.Path()), bUnnamed ? 1u : 3u);
    }
    for (const std::string& strPath : {strOld, strNew}) {
        SCOPED_TRACE(strPath);
        // SIGKILL cannot be caught, so no code of the child runs after it, neither a destructor
        // nor an exit handler.
        const CHILDRESULT r = RunInChild([&](std::string&) {
            const std::string strBig(1 << 20, 'n');
            CSafeSaveFile file;
            if (!file.Create(strPath.c_str()) || !file.Write(strBig.data(), DWORD(strBig.size())))
                return 1;
            ::kill(::getpid(), SIGKILL);
            // Reached only if the signal did not end the child. This and the 1 for a failed save
            // both differ from the -1 expected of a killed child.
            return 2;
        });
        EXPECT_EQ(r.nStatus, -1) << "killed";
    }
    EXPECT_EQ(Text(strOld), "old");
    EXPECT_FALSE(fs::exists(strNew));
    // The named way cannot help leaving its temporary files to a SIGKILL.
    EXPECT_EQ(HasLeftovers(dir.Path()), !bUnnamed);
    // The three names are old.vqt and one temporary file from each killed save; new.vqt itself
    // never appears.
    EXPECT_EQ(CountNames(dir.Path()), bUnnamed ? 1u : 3u);
}

TEST_P(SafeSave, FailuresSayWhy) {
    CTempDir dir;
    const fs::path d = dir.Path();
    WriteBytes(dir.File("plain"), Bytes{1});
    fs::create_directory(d / "folder");
    fs::create_symlink("loop-b", d / "loop-a");
    fs::create_symlink("loop-a", d / "loop-b");
    MakeSocket(dir.File("socket"));
    struct CASE {
        std::string strPath;
        // The system's error number, or 0 where the save itself refuses the path and no system
        // call failed.
        int nError;
        const char* pszWhy;
    } const cases[] = {
        {dir.File("no/such/x.vqt"), ENOENT, "No such file or directory"},
        {dir.File("folder"), EISDIR, "Is a directory"},
        {dir.File("plain/x.vqt"), ENOTDIR, "Not a directory"},
        {dir.File(std::string(300, 'n')), ENAMETOOLONG, "File name too long"},
        {dir.File("loop-a"), ELOOP, "Too many levels of symbolic links"},
        {dir.File("socket"), 0, "not a file, character device or FIFO"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszWhy);
        CSafeSaveFile file;
        EXPECT_FALSE(file.Create(c.strPath.c_str()));
        EXPECT_EQ(file.GetPath(), c.strPath);
        EXPECT_EQ(file.GetError(), c.nError);
        EXPECT_EQ(file.GetErrorText(), c.pszWhy);
        // What follows a failed Create() fails too, and keeps the first reason.
        EXPECT_FALSE(file.Write("x", 1));
        EXPECT_FALSE(file.Commit());
        EXPECT_EQ(file.GetErrorText(), c.pszWhy);
    }
    CSafeSaveFile file;
    ASSERT_TRUE(file.Create(dir.File("fine").c_str()));
    EXPECT_EQ(file.GetErrorText(), "");

    // A read-only folder to a user without root's rights, and a file-size limit.
    fs::create_directory(d / "locked");
    ::chmod((d / "locked").c_str(), 0555);
    // Neither the lowered limit nor the lost rights can be taken back, so both stay in the child.
    const CHILDRESULT r = RunInChild([&](std::string& strSaid) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The text has 22 bytes against a limit of 4. This save comes before the rights are
        // dropped, so the limit is what stops it.
        strSaid = SaveWhy(dir.File("big"), "larger than four bytes").strWhy;
        // Root is not held back by a folder's mode, so the child becomes an ordinary user first.
        // The group goes before the user, because after setuid() the right to change the group is
        // gone.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
        // One byte fits under the limit, so here only the folder's mode can stop the save.
        strSaid += "|" + SaveWhy((d / "locked" / "x.vqt").string(), "x").strWhy;
        return 0;
    });
    EXPECT_EQ(r.strSaid, "File too large|Permission denied");
    EXPECT_EQ(CountNames(d / "locked"), 0u);
    EXPECT_FALSE(fs::exists(d / "big"));
}

TEST_P(SafeSave, FullAndReadOnlyFileSystemsSayWhyAndKeepTheOldFile) {
    CTempDir dir;
    const std::string strMount = dir.File("small");
    fs::create_directory(strMount);
    const CHILDRESULT r = RunInChild([&](std::string& strSaid) {
        // Status 77 stands for a mount that is not possible here, which the parent reports as
        // skipped and not as a failure.
        if (!MountPrivateTmpfs(strMount, "size=16k", false)) return 77;
        const std::string strOld = strMount + "/out.vqt";
        WriteBytes(strOld, Bytes{'o', 'l', 'd'});
        // 64 KiB cannot fit in 16 KiB. The count of names shows that the failed save left nothing
        // beside the old file.
        strSaid = SaveWhy(strOld, std::string(64 * 1024, 'n')).strWhy + "|" + Text(strOld) + "|" +
                  std::to_string(CountNames(strMount));
        // The same file system again, now read-only, with the old file still on it. Status 78 is
        // not treated as a skip and fails the check below.
        if (::mount(nullptr, strMount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return 78;
        strSaid += "|" + SaveWhy(strOld, "new").strWhy + "|" + Text(strOld);
        return 0;
    });
    if (r.nStatus == 77) {
        std::printf("[ skipped  ] no private tmpfs can be mounted here\n");
        return;
    }
    EXPECT_EQ(r.nStatus, 0);
    // In order: why the full disk refused, the old text, one name in the folder, why the read-only
    // one refused, and the old text again.
    EXPECT_EQ(r.strSaid, "No space left on device|old|1|Read-only file system|old");
}

TEST_P(SafeSave, LinksInSharedFoldersAreFollowedOnlyAsTheKernelWould) {
    if (::geteuid() != 0) {
        std::printf("[ skipped  ] only root can give a link to another user\n");
        return;
    }
    CTempDir dir;
    const std::string strSecret = dir.File("secret");
    constexpr uid_t OTHER = 65534;
    const auto makeLink = [&](const std::string& strFolder, mode_t mode, uid_t folderOwner,
                              uid_t linkOwner, const std::string& strTo) {
        fs::create_directory(strFolder);
        EXPECT_EQ(::chown(strFolder.c_str(), folderOwner, folderOwner), 0);
        // Set on its own, because the mode given when a folder is created is cut down by the
        // umask.
        EXPECT_EQ(::chmod(strFolder.c_str(), mode), 0);
        const std::string strLink = strFolder + "/out.vqt";
        fs::create_symlink(strTo, strLink);
        // lchown() changes the link itself; chown() would change the file it leads to.
        EXPECT_EQ(::lchown(strLink.c_str(), linkOwner, linkOwner), 0);
        return strLink;
    };
    // A link is refused only when three things meet: the folder is sticky, others can write to it,
    // and the link belongs neither to the user who saves nor to the folder's owner. Mode 01755
    // lacks the second and 0777 the first, so both are followed. In the third case the link has
    // the same owner as the folder.
    struct CASE {
        const char* pszName;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool bFollowed;
    } const cases[] = {
        {"own link in a shared folder", 01777, 0, 0, true},
        {"another user's link in a shared folder", 01777, 0, OTHER, false},
        {"the shared folder's owner's link", 01777, OTHER, OTHER, true},
        {"another user's link, sticky folder others cannot write", 01755, 0, OTHER, true},
        {"another user's link, world-writable folder not sticky", 0777, 0, OTHER, true},
    };
    int nFolder = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Filled afresh each time, because a followed link has overwritten it.
        WriteBytes(strSecret, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
        ::chmod(strSecret.c_str(), 0600);
        const std::string strLink = makeLink(dir.File("shared" + std::to_string(++nFolder)),
                                             c.folderMode, c.folderOwner, c.linkOwner, strSecret);
        CSafeSaveFile file;
        const bool bSaved =
            file.Create(strLink.c_str()) && file.Write("attack", 6) && file.Commit();
        EXPECT_EQ(bSaved, c.bFollowed);
        EXPECT_EQ(Text(strSecret), c.bFollowed ? "attack" : "secret");
        EXPECT_TRUE(fs::is_symlink(strLink));
        if (!c.bFollowed) {
            // The number is the one the kernel gives for such a link, while the text names the
            // rule.
            EXPECT_EQ(file.GetError(), EACCES);
            EXPECT_EQ(file.GetErrorText(),
                      "a link that another user owns in a shared folder is not followed");
        }
    }
    // Further along a chain: the user's own link leads to another user's.
    WriteBytes(strSecret, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
    const std::string strPlanted = makeLink(dir.File("planted"), 01777, 0, OTHER, strSecret);
    const std::string strOwn = makeLink(dir.File("own"), 01777, 0, 0, strPlanted);
    // The first link would be followed by itself, and the refusal comes at the second. Each link
    // of a chain has to be checked, not just the one named.
    EXPECT_FALSE(Save(strOwn, "attack"));
    EXPECT_EQ(Text(strSecret), "secret");
}

TEST(Files, OpenForReadNeverWaitsAndSaysWhy) {
    CTempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    WriteBytes(dir.File("locked"), Bytes{1});
    ::chmod(dir.File("locked").c_str(), 0);
    struct CASE {
        std::string strPath;
        const char* pszWhy;
    } const cases[] = {
        {dir.File("missing"), "No such file or directory"},
        {dir.Path().string(), "Is a directory"},
        {dir.File("fifo"), "not a regular file"},  // no writer: would block for ever
        {"/dev/null", "not a regular file"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strPath);
        EXPECT_EQ(OpenFileForRead(c.strPath.c_str()), INVALID_HANDLE_VALUE);
        // Must follow the failed open directly, as the text describes the latest one.
        EXPECT_STREQ(GetOpenErrorText(), c.pszWhy);
    }

    // Refusals that need a real limit or lost rights, in a child.
    const CHILDRESULT r = RunInChild([&](std::string& strSaid) {
        const HANDLE h = OpenFileForRead(dir.File("locked").c_str());
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // Root may open a file whose mode is 0, so the text records which of the two happened, and
        // the check at the end accepts either.
        strSaid = h == INVALID_HANDLE_VALUE ? GetOpenErrorText() : "opened (as root)";
        // Written before the limit drops, since afterwards no file can be opened, not even to
        // prepare the test.
        WriteBytes(dir.File("plain"), Bytes{1});
        // No descriptor left: the limit is the lowest free one.
        const int fdFree = ::open("/dev/null", O_RDONLY);
        ::close(fdFree);
        // The limit is one more than the highest number allowed. If the lowest free descriptor is
        // 5, a limit of 5 leaves 0 to 4, which are all in use, so the next open fails.
        const rlimit limit = {rlim_t(fdFree), rlim_t(fdFree)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        if (OpenFileForRead(dir.File("plain").c_str()) == INVALID_HANDLE_VALUE)
            strSaid += std::string("|") + GetOpenErrorText();
        return 0;
    });
    EXPECT_TRUE(r.strSaid == "Permission denied|Too many open files" ||
                r.strSaid == "opened (as root)|Too many open files")
        << r.strSaid;
}
