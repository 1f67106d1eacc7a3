// Saves and opens against what really stands at a path: links, devices,
// FIFOs, sockets, long names, other owners; and the exit that removes the
// temporary files of saves in progress.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/core/file.h"
#include "support/child.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

bool Save(const std::string& strPath, const std::string& strText) {
    CSafeSaveFile file;
    return file.Create(strPath.c_str()) && file.Write(strText.data(), DWORD(strText.size())) &&
           file.Commit();
}

std::string Text(const std::string& strPath) {
    const Bytes bytes = ReadBytes(strPath);
    return std::string(bytes.begin(), bytes.end());
}

// Any temporary file left in the folder.
bool HasLeftovers(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".pelmor-") != std::string::npos) return true;
    }
    return false;
}

void MakeSocket(const std::string& strPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

}  // namespace

TEST(SafeSave, WhatStandsAtThePathDecidesHowItIsWritten) {
    CTempDir dir;
    const fs::path d = dir.Path();
    WriteBytes(dir.File("plain"), Bytes{'o', 'l', 'd'});
    WriteBytes(dir.File("target"), Bytes{'o', 'l', 'd'});
    fs::create_symlink("target", d / "link");
    fs::create_symlink("link", d / "link-to-link");
    fs::create_symlink("sub/made", d / "dangling");
    fs::create_directory(d / "sub");
    fs::create_symlink("/dev/null", d / "null");
    fs::create_directory(d / "folder");
    MakeSocket(dir.File("socket"));

    struct CASE {
        const char* pszName;
        bool bSaves;
        const char* pszWhereTextLands;  // read back from here
    } const cases[] = {
        {"plain", true, "plain"},         {"new", true, "new"},           {"link", true, "target"},
        {"link-to-link", true, "target"}, {"dangling", true, "sub/made"}, {"null", true, nullptr},
        {"folder", false, nullptr},       {"socket", false, nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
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
    EXPECT_FALSE(HasLeftovers(d / "sub"));
}

TEST(SafeSave, FifoIsWrittenToItsReaderAndNotReplaced) {
    CTempDir dir;
    const std::string strFifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0644), 0);
    std::string strRead;
    std::thread reader([&] {
        const int fd = ::open(strFifo.c_str(), O_RDONLY);
        char buffer[256];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            strRead.append(buffer, size_t(n));
        ::close(fd);
    });
    EXPECT_TRUE(Save(strFifo, "through the pipe"));
    reader.join();
    EXPECT_EQ(strRead, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(strFifo));

    // Nobody reading: the save gives up after a few seconds instead of hanging.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Save(strFifo, "nobody listens"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(fs::is_fifo(strFifo));
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(SafeSave, ReplacedFileKeepsModeOwnerAndGroup) {
    CTempDir dir;
    const std::string strPath = dir.File("shared.vqt");
    WriteBytes(strPath, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::chmod(strPath.c_str(), 0640), 0);
    // Only root can hand a file to someone else; it must not take the file over.
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(::chown(strPath.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(Save(strPath, "new"));
    struct stat st;
    ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (bRoot) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(Text(strPath), "new");
}

TEST(SafeSave, NamesUpToTheLimitSave) {
    CTempDir dir;
    // 255 bytes is the usual limit; the temporary name must shorten the
    // name, also between the bytes of a UTF-8 character.
    std::string strUtf8;
    while (strUtf8.size() + 2 <= 254) strUtf8 += "\xC3\xA9";  // é
    for (const std::string& strName : {std::string(241, 'a'), std::string(242, 'b'),
                                       std::string(250, 'c'), std::string(255, 'd'), strUtf8}) {
        SCOPED_TRACE(strName.size());
        ASSERT_TRUE(Save(dir.File(strName), "long"));
        EXPECT_EQ(Text(dir.File(strName)), "long");
    }
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(SafeSave, ExitRemovesSavesInProgressAndKeepsCompletedOnes) {
    CTempDir dir;
    const std::string strDone = dir.File("done.vqt"), strBusy = dir.File("busy.vqt");
    WriteBytes(strBusy, Bytes{'o', 'l', 'd'});
    const CHILDRESULT r = RunInChild([&](std::string&) {
        Save(strDone, "complete");
        // Two saves under way, one on another thread, when the end comes.
        CSafeSaveFile busy;
        busy.Create(strBusy.c_str());
        busy.Write("half", 4);
        std::thread other([&] {
            CSafeSaveFile another;
            another.Create(dir.File("other.vqt").c_str());
            AbandonSavesAndExit(130);
        });
        other.join();
        return 0;
    });
    EXPECT_EQ(r.nStatus, 130);
    EXPECT_EQ(Text(strDone), "complete");
    EXPECT_EQ(Text(strBusy), "old");
    EXPECT_FALSE(fs::exists(dir.File("other.vqt")));
    EXPECT_FALSE(HasLeftovers(dir.Path()));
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
        EXPECT_STREQ(GetOpenErrorText(), c.pszWhy);
    }

    // Refusals that need a real limit or lost rights, in a child.
    const CHILDRESULT r = RunInChild([&](std::string& strSaid) {
        const HANDLE h = OpenFileForRead(dir.File("locked").c_str());
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        strSaid = h == INVALID_HANDLE_VALUE ? GetOpenErrorText() : "opened (as root)";
        WriteBytes(dir.File("plain"), Bytes{1});
        // No descriptor left: the limit is the lowest free one.
        const int fdFree = ::open("/dev/null", O_RDONLY);
        ::close(fdFree);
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
