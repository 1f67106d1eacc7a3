// The converter as a build pipeline meets it, run as the real program:
// standard streams, the output name's kind, pictures it must not replace,
// folder trees, threads under make's jobserver, JSON records read with a
// real JSON parser, --info, and the soft-alpha warning.
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/pictures.h"
#include "support/pngfile.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What one run of the converter left behind. An exit with status 2 is stored as 2 and a death by
// signal 15 as -15, so a handler that exits with 143 can be told from a process the signal killed.
struct RUN {
    int nStatus;  // exit status, or -signal
    std::string strOut, strErr;
    double dCpuSeconds, dWallSeconds;
};

// Everything a test may change about the child besides its arguments. Tests fill it by position,
// as in {"a.bmp", {}, {}}, so the order of the fields matters. Left empty, it gives the child
// /dev/null as standard input and no extra variables.
struct SETUP {
    std::string strStdin;                  // a file in dir for standard input, or nothing
    std::vector<std::string> environment;  // NAME=VALUE added
    std::function<void()> prepare;         // in the child, before exec
};

// Runs pelmor-convert with args in dir; its streams are caught in files.
// whileRunning gets the child's pid as soon as it is started.
RUN Convert(const CTempDir& dir, const std::vector<std::string>& args, const SETUP& setup = {},
            const std::function<void(pid_t)>& whileRunning = {}) {
    // Files are used and not pipes because the parent reads nothing until the child has ended: a
    // child with much output would fill a pipe and both would wait forever. Each run in the same
    // folder truncates the two files, so their contents are copied into the RUN before returning.
    const std::string strOut = dir.File(".stdout"), strErr = dir.File(".stderr");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // From here to execv the code runs in the child, and its steps depend on their order: first
    // the folder, then the streams, then the environment, then the caller's preparation. If execv
    // fails, _exit ends the child with 127 without running the exit handlers and buffered output
    // it copied from the test process.
    if (pid == 0) {
        ::chdir(dir.Path().c_str());
        // Opened after the chdir, so a plain name such as "a.bmp" is found in the test's folder.
        // With no name given, /dev/null makes standard input empty at once and keeps the converter
        // from reading the terminal of whoever runs the tests.
        const int fdIn =
            ::open(setup.strStdin.empty() ? "/dev/null" : setup.strStdin.c_str(), O_RDONLY);
        const int fdOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fdErr = ::open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fdIn, 0);
        ::dup2(fdOut, 1);
        ::dup2(fdErr, 2);
        // The copies at 0, 1 and 2 stay open; the originals are of no further use. They are closed
        // before the preparation runs, so that descriptors it places at 3 and 4 are not closed
        // again here.
        for (int fd : {fdIn, fdOut, fdErr}) ::close(fd);
        ::unsetenv("MAKEFLAGS");
        ::unsetenv("MAKELEVEL");
        // putenv stores the pointer and makes no copy, so the strings must live until execv; they
        // belong to setup, which does. The two variables of make are removed first, so a make that
        // runs the tests cannot lend its jobserver to the converter, and a case's own values come
        // after that.
        for (const std::string& e : setup.environment) ::putenv(const_cast<char*>(e.c_str()));
        // Last before execv, so it can override what was set up above: tests use it to put a pipe
        // or a terminal in place of a standard stream, or to give up root after the output files
        // have been opened.
        if (setup.prepare) setup.prepare();
        // execv takes pointers to non-const char, although it does not change the strings; hence
        // the casts. The first entry is the program's own name, as a shell would pass it.
        std::vector<char*> argv{const_cast<char*>(PELMOR_CONVERT_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv is given no count and finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(PELMOR_CONVERT_EXE, argv.data());
        ::_exit(127);
    }
    // Called in the parent before the child is waited for. Until then its pid cannot be given to
    // another process, so a signal sent from the callback reaches the converter or nobody.
    if (whileRunning) whileRunning(pid);
    int nRaw = 0;
    // wait4 fills this in for the one child it reaps. The totals of getrusage would add up the
    // children of earlier runs as well.
    rusage usage = {};
    ::wait4(pid, &nRaw, 0, &usage);
    const double dWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read after the child has ended, when both files are complete.
    const Bytes out = ReadBytes(strOut), err = ReadBytes(strErr);
    // A timeval of 1 second and 250000 microseconds becomes 1.25. User and system time are added
    // up below to give the processor time, which can exceed the wall time when several threads are
    // busy.
    const auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + tv.tv_usec / 1e6; };
    return {WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -WTERMSIG(nRaw),
            std::string(out.begin(), out.end()), std::string(err.begin(), err.end()),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), dWall};
}

// A square 24-bit bitmap with three bytes per pixel. The seed picks the picture, so tests that
// must tell two outputs apart give their inputs different seeds.
Bytes Photo(int nSide, unsigned nSeed) {
    Bytes pixels;
    for (const uint32_t p : MakePhoto(uint32_t(nSide), uint32_t(nSide), nSeed)) {
        // Lowest byte first: 0x332211 is stored as 11, 22, 33, and the top byte of the word is
        // dropped.
        pixels.insert(pixels.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
    }
    return MakeBmp(nSide, nSide, 24, pixels);
}

// An 8-bit RGBA PNG whose pixel (x, y) has the alpha alpha(x, y).
Bytes RgbaPng(uint32_t nSide, const std::function<uint8_t(uint32_t, uint32_t)>& alpha) {
    Bytes raw;
    for (uint32_t y = 0; y < nSide; ++y) {
        // Each row of raw PNG data begins with its filter type, and 0 stands for an unfiltered
        // row. A picture of side 16 therefore takes 16 * (1 + 16 * 4) = 1040 bytes.
        raw.push_back(0);
        for (uint32_t x = 0; x < nSide; ++x)
            raw.insert(raw.end(), {uint8_t(x * 7), uint8_t(y * 5), uint8_t(x ^ y), alpha(x, y)});
    }
    // 8 bits per channel and colour type 6, which in PNG is RGB with alpha, matching the four
    // bytes per pixel above.
    return MakePng(nSide, nSide, 8, 6, false, raw);
}

// The first n bytes, or fewer when there are not as many: the minimum keeps the end iterator
// inside a short or empty buffer.
std::string Head(const Bytes& b, size_t n) {
    return std::string(b.begin(), b.begin() + std::min(n, b.size()));
}

std::string KindOf(const std::string& strPath) {
    const std::string strHead = Head(ReadBytes(strPath), 4);
    if (strHead == "0tqv") return "vqt";
    // A bitmap's signature has two bytes, and the two after it belong to the file size, so only
    // the first two are compared. On an empty string substr(0, 2) is valid and gives an empty
    // string.
    if (strHead.substr(0, 2) == "BM") return "bmp";
    if (strHead == "\x89PNG") return "png";
    return strHead.empty() ? "none" : "other";
}

// One record per line, in the order printed. An empty line is not valid JSON and throws as well,
// so callers wrap the call in ASSERT_NO_THROW to turn that into a test failure that shows the
// output.
std::vector<json> JsonLines(const std::string& strText) {
    std::vector<json> records;
    std::istringstream lines(strText);
    for (std::string strLine; std::getline(lines, strLine);) {
        // Throws on anything that is not valid JSON, invalid UTF-8 included.
        records.push_back(json::parse(strLine));
    }
    return records;
}

// The file dir/name holds exactly what converting name with args writes.
Bytes Reference(const CTempDir& dir, const std::string& strInput, std::vector<std::string> args) {
    // The name .reference has no extension that stands for a kind, so the kind follows from the
    // input and args alone. Without --to, a picture becomes a texture and a texture becomes a
    // bitmap.
    args.insert(args.end(), {"-q", "-o", ".reference", strInput});
    EXPECT_EQ(Convert(dir, args).nStatus, 0);
    Bytes b = ReadBytes(dir.File(".reference"));
    // Removed after reading, so that a later reference run that fails cannot be compared with the
    // bytes of an earlier one.
    fs::remove(dir.File(".reference"));
    return b;
}

}  // namespace

// Each stream case is compared with the same conversion done from file to file by Reference, so
// the test needs no stored output. The first table holds runs that succeed; the second holds runs
// that must leave standard output empty.
TEST(ConvertPipeline, StandardStreamsCarryTheFilesBytes) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Photo(64, 1));
    ASSERT_EQ(Convert(dir, {"-q", "-t", "png", "-o", "a.png", "a.bmp"}).nStatus, 0);
    ASSERT_EQ(Convert(dir, {"-q", "-m", "-o", "t.vqt", "a.bmp"}).nStatus, 0);
    WriteBytes(dir.File("junk"), Bytes{'J', 'U', 'N', 'K'});
    Bytes cut = ReadBytes(dir.File("a.bmp"));
    // Half of a bitmap still has the signature and header, so its kind is recognised and the
    // failure comes later, in reading the picture. The junk file fails earlier, at telling the
    // kind.
    cut.resize(cut.size() / 2);
    WriteBytes(dir.File("cut"), cut);

    struct {
        // Null means that the picture is named among the arguments; standard input is then
        // /dev/null.
        const char* pszStdin;
        std::vector<std::string> args;
        const char* pszSameAs;  // a file converted the same way, into a file
        std::vector<std::string> sameArgs;
    } const cases[] = {
        {"a.bmp", {"-"}, "a.bmp", {}},
        {"a.png", {"-", "-m"}, "a.png", {"-m"}},
        {"t.vqt", {"-"}, "t.vqt", {}},
        {"t.vqt", {"-", "-t", "png"}, "t.vqt", {"-t", "png"}},
        {"a.bmp", {"-", "--stats", "-t", "bmp"}, "a.bmp", {"-t", "bmp"}},
        {nullptr, {"-o", "-", "a.bmp"}, "a.bmp", {}},
        {nullptr, {"-o", "-", "--stats", "-m", "a.png"}, "a.png", {"-m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RUN r = Convert(dir, c.args, {c.pszStdin ? c.pszStdin : "", {}, {}});
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(Bytes(r.strOut.begin(), r.strOut.end()), Reference(dir, c.pszSameAs, c.sameArgs));
        // Every line on standard error, naming the streams as given.
        const std::string strInput = c.pszStdin ? "-" : c.args.back();
        // With the picture on standard output, the report has to move to standard error, or it
        // would end up among the bytes of the file.
        EXPECT_EQ(r.strErr.rfind(strInput + " -> -", 0), 0u) << r.strErr;
        // Exactly one line, also with --stats: the figures extend the report's line and do not add
        // another.
        EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
    }

    // Standard input into a file.
    RUN r = Convert(dir, {"-", "-o", "from-stdin.vqt"}, {"a.bmp", {}, {}});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(ReadBytes(dir.File("from-stdin.vqt")), Reference(dir, "a.bmp", {}));

    // What cannot be converted writes nothing to the stream.
    struct {
        // Null gives the converter /dev/null, which is how the "standard input is empty" case
        // comes about.
        const char* pszStdin;
        std::vector<std::string> args;
        int nStatus;
        std::string strErr;
    } const bad[] = {
        {"junk",
         {"-"},
         1,
         "-: standard input shows no kind by its first bytes; pelmor-convert reads BMP, PNG, "
         "JPEG, WebP, GIF and TGA pictures and VQ textures\n"},
        {nullptr, {"-"}, 1, "-: standard input is empty\n"},
        {"cut", {"-"}, 1, "-: "},
        {nullptr,
         {"-o", "-", "a.bmp", "a.png"},
         2,
         "pelmor-convert: with several files, --output cannot be standard output\n"},
        {"a.bmp", {"-o", dir.File("."), "-"}, 1, "-: standard input has no name"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        r = Convert(dir, c.args, {c.pszStdin ? c.pszStdin : "", {}, {}});
        EXPECT_EQ(r.nStatus, c.nStatus);
        // A reader at the other end of a pipe would take any bytes for the start of a file, so a
        // failed run must send none. This holds for the halved bitmap too, whose error appears
        // only after its header was accepted.
        EXPECT_EQ(r.strOut, "");
        // Compares as many characters as the table gives, so an entry may hold a whole message or
        // just its start, such as "-: ".
        EXPECT_EQ(r.strErr.substr(0, c.strErr.size()), c.strErr);
    }
}

// A read from an empty non-blocking pipe fails with EAGAIN. That is neither the end of the input
// nor an error, and the converter has to wait for more bytes until the writer closes its end.
TEST(ConvertPipeline, ANonBlockingStandardInputIsWaitedFor) {
    CTempDir dir;
    const Bytes picture = Photo(32, 6);
    WriteBytes(dir.File("p.bmp"), picture);
    int fds[2];
    // O_CLOEXEC closes the child's copies of both ends at exec. If the converter kept a copy of
    // the write end, its own read would never see the end of the file. The copy that dup2 makes at
    // descriptor 0 does not inherit the flag and stays open.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Non-blocking as its maker left it, and a writer that takes its time.
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    std::thread writer([&] {
        for (size_t nAt = 0; nAt < picture.size(); nAt += 1000) {
            // Sleeping before each write, the first included, makes it likely that the converter
            // finds the pipe empty several times.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The last piece is shorter. The bitmap has 32 * 32 * 3 = 3072 bytes of pixels and a
            // header of 54, together 3126, which makes three writes of 1000 and one of 126.
            const size_t n = std::min<size_t>(1000, picture.size() - nAt);
            EXPECT_EQ(::write(fds[1], picture.data() + nAt, n), ssize_t(n));
        }
        ::close(fds[1]);
    });
    // The preparation runs after Convert has put /dev/null at descriptor 0 and replaces it with
    // the pipe. The non-blocking mode belongs to the open pipe end and not to the descriptor
    // number, so the copy at 0 has it too.
    const int fdRead = fds[0];
    const RUN r =
        Convert(dir, {"-q", "-o", "out.vqt", "-"}, {"", {}, [fdRead] { ::dup2(fdRead, 0); }});
    // The read end stays open in this process until the writer is done. A converter that quits
    // early therefore cannot cause a SIGPIPE here, which would end the whole test program.
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(ReadBytes(dir.File("out.vqt")), Reference(dir, "p.bmp", {}));
}

// The picture is read through standard input, so the converter has no name for it and must notice
// by the file itself that the output is the same one. The cases reach it by its name, by a
// symbolic link, by paths that lead back to the open descriptor, and by standard output.
TEST(ConvertPipeline, AnInputBehindStandardInputIsNeverReplaced) {
    CTempDir dir;
    const Bytes picture = Photo(32, 4);
    fs::create_symlink("p.bmp", dir.Path() / "link.bmp");
    const std::string strPicture = dir.File("p.bmp");
    // Standard output appended to the picture, as `>> p.bmp` does.
    const auto appendToPicture = [strPicture] {
        // Opened without O_TRUNC, so the picture is still whole when the converter starts and any
        // change to it would be the converter's doing.
        const int fd = ::open(strPicture.c_str(), O_WRONLY | O_APPEND);
        ::dup2(fd, 1);
        ::close(fd);
    };
    struct {
        std::vector<std::string> args;
        std::function<void()> prepare;
        const char* pszErr;
    } const cases[] = {
        {{"-t", "bmp", "-o", "p.bmp", "-"}, {}, "the output p.bmp is"},
        {{"-o", "/dev/stdin", "-"}, {}, "the output /dev/stdin is"},
        {{"-o", "/proc/self/fd/0", "-"}, {}, "the output /proc/self/fd/0 is"},
        {{"-t", "bmp", "-o", "link.bmp", "-"}, {}, "the output link.bmp is"},
        {{"-o", "-", "-"}, appendToPicture, "standard output is"},
        {{"-"}, appendToPicture, "standard output is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Written anew for each case, so that damage done in one does not make the next one fail
        // as well.
        WriteBytes(strPicture, picture);
        const RUN r = Convert(dir, c.args, {"p.bmp", {}, c.prepare});
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.strErr,
                  std::string("-: not converted: ") + c.pszErr + " one of the input files\n");
        // The refusal has to come before the output is opened for writing: the picture must be
        // neither emptied nor longer.
        EXPECT_EQ(ReadBytes(strPicture), picture);
    }
    // Another file is written as before.
    const RUN r = Convert(dir, {"-q", "-t", "bmp", "-o", "other.bmp", "-"}, {"p.bmp", {}, {}});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(KindOf(dir.File("other.bmp")), "bmp");
}

TEST(ConvertPipeline, StandardInputOfEveryKindIsToldByItsFirstBytes) {
    CTempDir dir;
    // A TGA has no signature: its header is all there is to know it by.
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0};
    // 4 x 4 pixels at 24 bits need 48 bytes, which matches the sides and depth in the header
    // above. The products wrap at 256, so i = 7 gives 259 - 256 = 3.
    for (int i = 0; i < 48; ++i) tga.push_back(uint8_t(i * 37));
    WriteBytes(dir.File("a.tga"), tga);
    WriteBytes(dir.File("a8.bmp"),
               MakeBmpPalette(4, 4, 8, 0, {0x102030, 0x405060},
                              Bytes{0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0}));
    std::vector<std::string> inputs = {"a.tga", "a8.bmp"};
    // The pictures of these three kinds are made by ImageMagick. Where it is not installed they
    // are left out, and the test still covers TGA and the palette bitmap.
    if (::access("/usr/bin/convert", X_OK) == 0) {
        for (const char* pszName : {"a.jpg", "a.webp", "a.gif"}) {
            ASSERT_EQ(std::system(("/usr/bin/convert -size 8x8 gradient:red-blue '" +
                                   dir.File(pszName) + "'")
                                      .c_str()),
                      0);
            inputs.push_back(pszName);
        }
    }
    for (const std::string& strInput : inputs) {
        SCOPED_TRACE(strInput);
        const RUN r = Convert(dir, {"-"}, {strInput, {}, {}});
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(Bytes(r.strOut.begin(), r.strOut.end()), Reference(dir, strInput, {}));
    }
}

// A pseudo-terminal plays the user's terminal. Texture bytes must not be sent to it unless --force
// is given, whichever name leads there.
TEST(ConvertPipeline, NoTextureBytesOnATerminal) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Photo(16, 1));
    // Both link targets are resolved by the process that opens them, so inside the converter they
    // lead to its own standard output and not to that of the test.
    fs::create_symlink("/dev/stdout", dir.Path() / "to-stdout");
    fs::create_symlink("/proc/self/fd/1", dir.Path() / "to-fd1");
    // Opens the master side; the converter gets the other side. O_NOCTTY keeps the terminal from
    // becoming the controlling one of the test process. The other side can be opened only after
    // grantpt and unlockpt.
    const int fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(fdMaster, 0);
    ASSERT_EQ(::grantpt(fdMaster), 0);
    ASSERT_EQ(::unlockpt(fdMaster), 0);
    // Copied into a string at once, because ptsname may return a static buffer that a later call
    // overwrites.
    const std::string strTerminal = ::ptsname(fdMaster);
    // Runs in the child after Convert has sent standard output to a file, and puts the terminal
    // there in its place. What the converter prints on standard output then goes to the terminal
    // and not into RUN::strOut.
    const auto onTerminal = [&] {
        const int fd = ::open(strTerminal.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(fd, 1);
        ::close(fd);
    };
    // Standard output by every name it has.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-o", "-", "a.bmp"},
             {"-"},
             {"-o", "/dev/stdout", "a.bmp"},
             {"-o", "/proc/self/fd/1", "a.bmp"},
             {"-o", "to-stdout", "a.bmp"},
             {"-o", "to-fd1", "a.bmp"},
             {"-t", "bmp", "-o", strTerminal, "a.bmp"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        // The command line of a single "-" is the one that reads standard input, so it is the one
        // that needs a picture there.
        const RUN r = Convert(dir, args, {args.size() == 1 ? "a.bmp" : "", {}, onTerminal});
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.strErr, args.back() +
                                ": not converted: standard output is a terminal; redirect it, or "
                                "--force\n");
    }
    // --force insists. The test holds the terminal too, so that the reader
    // does not find it without holders before the child has it.
    const int fdHeld = ::open(strTerminal.c_str(), O_RDWR | O_NOCTTY);
    std::string strShown;
    std::thread reader([&] {
        char buffer[4096];
        // On Linux a read from the master fails with EIO once nobody holds the other side, so the
        // loop ends on an error as well as on 0. The reader has to run beside the converter: a
        // terminal buffers little, and unread bytes would block the child while Convert waits for
        // it.
        for (ssize_t n; (n = ::read(fdMaster, buffer, sizeof buffer)) > 0;)
            strShown.append(buffer, size_t(n));
    });
    const RUN r = Convert(dir, {"--force", "-o", "/dev/stdout", "a.bmp"}, {"", {}, onTerminal});
    ::close(fdHeld);  // the reader ends when the last holder is gone
    // strShown belongs to the reader until the join; only then may this thread look at it.
    reader.join();
    ::close(fdMaster);
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    // Only the signature is compared, since a terminal in its default mode rewrites line feeds on
    // output and the bytes of the file need not arrive unchanged.
    EXPECT_EQ(strShown.substr(0, 4), "0tqv");
}

// Without --to, the extension of the output picks the kind, whatever its case. With --to, an
// extension that names another kind is a usage error, while one that names no kind, such as .x,
// leaves the choice to --to.
TEST(ConvertPipeline, TheOutputNameDecidesTheKind) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Photo(32, 2));
    // Leaves a.vqt beside the bitmap, which the cases below use as their texture input.
    ASSERT_EQ(Convert(dir, {"-q", "a.bmp"}).nStatus, 0);
    ASSERT_EQ(Convert(dir, {"-q", "-t", "png", "-o", "a.png", "a.bmp"}).nStatus, 0);
    struct {
        std::vector<std::string> args;
        int nStatus;
        const char* pszKind;  // of the file out.*; null: nothing written
    } const cases[] = {
        {{"-o", "out.png", "a.vqt"}, 0, "png"},
        {{"-o", "out.bmp", "a.png"}, 0, "bmp"},
        {{"-o", "out.vqt", "a.png"}, 0, "vqt"},
        {{"-o", "out.BMP", "a.bmp"}, 0, "bmp"},
        {{"-t", "png", "-o", "out.png", "a.bmp"}, 0, "png"},
        {{"-t", "vqt", "-o", "out.png", "a.bmp"}, 2, nullptr},
        {{"-t", "bmp", "-o", "out.vqt", "a.vqt"}, 2, nullptr},
        {{"-t", "png", "-o", "out.bmp", "a.png"}, 2, nullptr},
        {{"-t", "png", "-o", "out.x", "a.bmp"}, 0, "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Each case ends with the output's name followed by the input's, so the output is the last
        // but one.
        const std::string strOut = c.args[c.args.size() - 2];
        // Several cases share an output name. Without the removal, a file left by one of them
        // would look like the result of a refused run.
        fs::remove(dir.File(strOut));
        const RUN r = Convert(dir, c.args);
        EXPECT_EQ(r.nStatus, c.nStatus) << r.strErr;
        EXPECT_EQ(KindOf(dir.File(strOut)), c.pszKind ? c.pszKind : "none");
        if (c.nStatus == 2) {
            EXPECT_NE(r.strErr.find("contradicts the output name"), std::string::npos);
        }
    }
}

// A bitmap or PNG that already exists under a name the converter chose itself is kept, and the run
// fails. Either --force or naming the file with -o counts as leave to replace it. A texture under
// a default name needs neither.
TEST(ConvertPipeline, PicturesNamedByDefaultAreNotReplaced) {
    CTempDir dir;
    WriteBytes(dir.File("s.bmp"), Photo(32, 3));
    ASSERT_EQ(Convert(dir, {"-q", "-m", "-o", "s.vqt", "s.bmp"}).nStatus, 0);
    WriteBytes(dir.File("t.vqt"), ReadBytes(dir.File("s.vqt")));
    // Four bytes that no conversion writes, so finding them again proves that the file was left
    // alone.
    const Bytes mine{'m', 'i', 'n', 'e'};
    struct {
        std::vector<std::string> args;
        const char* pszOutput;
        bool bReplaced;
    } const cases[] = {
        {{"-t", "png", "s.vqt"}, "s.png", false},
        {{"t.vqt"}, "t.bmp", false},
        {{"--force", "t.vqt"}, "t.bmp", true},
        {{"-o", "t.bmp", "t.vqt"}, "t.bmp", true},
        {{"--force", "-t", "png", "s.vqt"}, "s.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Put back before each case, because several of them write to the same t.bmp or s.png.
        WriteBytes(dir.File(c.pszOutput), mine);
        const RUN r = Convert(dir, c.args);
        EXPECT_EQ(r.nStatus, c.bReplaced ? 0 : 1) << r.strErr;
        // True on both sides or false on both: the marker survives exactly in the cases where no
        // replacement is expected.
        EXPECT_EQ(ReadBytes(dir.File(c.pszOutput)) == mine, !c.bReplaced);
        if (!c.bReplaced) {
            EXPECT_EQ(r.strErr, c.args.back() + ": not converted: " + c.pszOutput +
                                    " exists; --force replaces it\n");
        }
    }
    // A texture named by default is replaced as before.
    WriteBytes(dir.File("s.vqt"), mine);
    // The same situation as the refused cases above, an existing file and neither -o nor --force,
    // but with a texture as the output; here the run succeeds.
    EXPECT_EQ(Convert(dir, {"-q", "s.bmp"}).nStatus, 0);
    EXPECT_EQ(KindOf(dir.File("s.vqt")), "vqt");
}

// An output whose mode forbids writing is refused even when the user named it with -o. --force
// replaces it, and the new file has the old mode.
TEST(ConvertPipeline, WriteProtectedOutputsNeedForce) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Photo(16, 5));
    fs::create_directory(dir.Path() / "out");
    fs::create_symlink("out/a.vqt", dir.Path() / "link.vqt");
    // As a user whom file modes bind: root's writes ignore them.
    const bool bRoot = ::geteuid() == 0;
    if (bRoot) {
        // A build below a folder only its owner may enter (a checkout in a
        // mktemp -d) leaves the converter out of that user's reach.
        const pid_t pid = ::fork();
        // The trial runs in a child because a root process that has called setuid cannot become
        // root again. The group is changed first, since after setuid the right to change it is
        // gone.
        if (pid == 0) {
            const bool bReaches = ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                                  ::access(PELMOR_CONVERT_EXE, X_OK) == 0;
            ::_exit(bReaches ? 0 : 1);
        }
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
            GTEST_SKIP() << "uid 65534 cannot run " << PELMOR_CONVERT_EXE;
        // lchown changes a symbolic link itself and not what it points to. The folders must belong
        // to the unprivileged user as well, or it could not create files in them and each case
        // would fail for the wrong reason.
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            ::lchown(entry.path().c_str(), 65534, 65534);
        ::chown(dir.Path().c_str(), 65534, 65534);
    }
    // Convert calls this after opening the files that catch the output, so those are still opened
    // as root. The status 126 keeps a failed change of user apart from the 127 of a failed exec.
    const auto asUser = [bRoot] {
        if (bRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    };
    const Bytes mine{'m', 'i', 'n', 'e'};
    struct {
        std::vector<std::string> args;
        const char* pszProtected;
        const char* pszOutput;  // as the message names it; null: replaced
    } const cases[] = {
        {{"-o", "out.vqt", "a.bmp"}, "out.vqt", "out.vqt"},
        {{"a.bmp"}, "a.vqt", "a.vqt"},
        {{"-o", "out", "a.bmp"}, "out/a.vqt", "out/a.vqt"},
        {{"-o", "link.vqt", "a.bmp"}, "out/a.vqt", "link.vqt"},
        {{"--force", "-o", "out.vqt", "a.bmp"}, "out.vqt", nullptr},
        {{"--force", "a.bmp"}, "a.vqt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string strProtected = dir.File(c.pszProtected);
        // The file left by the case before is read-only, and an ordinary user could not write to
        // it. Deleting it needs leave from the folder only.
        fs::remove(strProtected);
        WriteBytes(strProtected, mine);
        // Created again by root, so it has to be handed over again. A file of another owner would
        // be out of the user's reach whatever its mode says.
        if (bRoot) ::chown(strProtected.c_str(), 65534, 65534);
        fs::permissions(strProtected, fs::perms(0444));
        const RUN r = Convert(dir, c.args, {"", {}, asUser});
        EXPECT_EQ(r.nStatus, c.pszOutput ? 1 : 0) << r.strErr;
        // "other" is the marker still in place, "vqt" a texture written over it.
        EXPECT_EQ(KindOf(strProtected), c.pszOutput ? "other" : "vqt");
        if (c.pszOutput) {
            EXPECT_EQ(r.strErr, std::string("a.bmp: not converted: ") + c.pszOutput +
                                    " is write-protected; --force replaces it\n");
        }
        // Checked for refusals and replacements alike. After --force the output must again be
        // 0444, so a second run without it would be refused.
        EXPECT_EQ(fs::status(strProtected).permissions(), fs::perms(0444)) << "the mode is kept";
    }
}

// With -r and -o, each picture's path below the walked folder is repeated below the output folder.
// The later runs reuse the tree of the earlier ones, so the order of the steps in this test
// matters.
TEST(ConvertPipeline, TreesAreMirrored) {
    CTempDir dir;
    const std::vector<std::string> pictures = {"src/a/x.bmp", "src/b/x.bmp", "src/b/c/y.png",
                                               "src/b/c/z.bmp", "src/top.bmp"};
    for (size_t i = 0; i < pictures.size(); ++i) {
        fs::create_directories(dir.Path() / fs::path(pictures[i]).parent_path());
        if (pictures[i].find(".png") != std::string::npos) {
            WriteBytes(dir.File(pictures[i]), RgbaPng(16, [](uint32_t, uint32_t) { return 255; }));
        } else {
            WriteBytes(dir.File(pictures[i]), Photo(16 << (i % 3), unsigned(i)));
        }
    }
    WriteBytes(dir.File("src/b/notes.txt"), Bytes{'n'});
    // Followed, this link would lead to a second copy of a/x under out/deep/again and raise the
    // count of outputs below.
    fs::create_directory_symlink("a", dir.Path() / "src/again");  // not followed

    RUN r = Convert(dir, {"-q", "-r", "-j", "2", "-o", "out/deep", "src"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strErr, "");
    size_t nOutputs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / "out/deep")) {
        if (entry.is_regular_file()) ++nOutputs;
    }
    // One output per picture: notes.txt was passed over and the linked folder was not entered.
    EXPECT_EQ(nOutputs, pictures.size());
    for (const std::string& strPicture : pictures) {
        SCOPED_TRACE(strPicture);
        // Drops the 4 characters of "src/" and the 3 of the extension, 7 in all. "src/a/x.bmp" has
        // 11 characters, so the 4 from position 4 are "a/x.", and the output is
        // "out/deep/a/x.vqt".
        const std::string strOutput =
            "out/deep/" + strPicture.substr(4, strPicture.size() - 7) + "vqt";
        EXPECT_EQ(ReadBytes(dir.File(strOutput)), Reference(dir, strPicture, {}));
    }

    // Decoding the tree made takes its .vqt files only, into another tree,
    // which may lie inside the one walked.
    r = Convert(dir, {"-q", "-r", "-t", "png", "-o", "out/deep/png", "out"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    // Paths count from the folder given, which is "out" here, so "deep" appears a second time
    // below the new output folder. The name ends in .png because y.vqt was decoded, not because
    // its source was once a PNG.
    EXPECT_EQ(KindOf(dir.File("out/deep/png/deep/b/c/y.png")), "png");
    EXPECT_FALSE(fs::exists(dir.File("out/deep/png/deep/b/c/y.vqt")));

    // Beside the inputs without -o; two inputs with one output are reported,
    // and a folder that cannot be made stops only its own files.
    WriteBytes(dir.File("src/b/c/y.bmp"), Photo(16, 9));
    // With z.bmp gone, the bitmap just written and y.png are the two pictures of this folder, and
    // both would become y.vqt. The bitmap comes first in name order and gets the output.
    fs::remove(dir.File("src/b/c/z.bmp"));
    r = Convert(dir, {"-q", "-r", "src"});
    EXPECT_EQ(r.nStatus, 1);
    // The whole of standard error is compared, so the clash must be the one complaint; the check
    // after it shows that other pictures were still converted.
    EXPECT_EQ(r.strErr,
              "src/b/c/y.png: not converted: src/b/c/y.vqt is already the output of "
              "src/b/c/y.bmp\n");
    EXPECT_EQ(KindOf(dir.File("src/a/x.vqt")), "vqt");
    fs::create_directories(dir.Path() / "blocked");
    // A plain file where the tree would need a folder named b.
    WriteBytes(dir.File("blocked/b"), Bytes{'f'});
    // The contents of src/a go straight into the output folder, and so does a picture given by its
    // own name. Neither needs blocked/b, so the file there is no obstacle yet.
    r = Convert(dir, {"-q", "-r", "-o", "blocked", "src/a", "src/b/c/y.bmp"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(fs::exists(dir.File("blocked/x.vqt")));
    EXPECT_TRUE(fs::exists(dir.File("blocked/y.vqt"))) << "a file given by name goes straight in";
    // Walking src instead makes its subfolders part of the output paths, and blocked/b is now
    // needed as a folder. Pictures below src/b fail one by one, while those of src/a are written.
    r = Convert(dir, {"-q", "-r", "-o", "blocked", "src"});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_NE(r.strErr.find("src/b/x.bmp: cannot create the folder blocked/b: "), std::string::npos)
        << r.strErr;
    EXPECT_TRUE(fs::exists(dir.File("blocked/a/x.vqt")));
    // Here the output folder itself is a plain file. That makes the whole command unusable, so it
    // ends with the usage status 2 and not with the 1 of single failed files.
    EXPECT_EQ(Convert(dir, {"-r", "-o", "blocked/b", "src"}).nStatus, 2)
        << "a file is not a folder";
}

// A file that is reached twice, or that lies in the output folder, is skipped with a reason and
// not passed over in silence. The table is in the order of the records, and the text output of a
// second run is checked against the same table.
TEST(ConvertPipeline, AWalkReportsEveryFileItFinds) {
    CTempDir dir;
    fs::create_directories(dir.Path() / "t/a");
    fs::create_directories(dir.Path() / "t/b");
    fs::create_directories(dir.Path() / "t/c");
    fs::create_directories(dir.Path() / "t/out");
    WriteBytes(dir.File("t/a/shared.bmp"), Photo(16, 1));
    WriteBytes(dir.File("t/z.bmp"), Photo(16, 2));
    WriteBytes(dir.File("t/out/old.bmp"), Photo(16, 3));
    // A hard link is the same file under a second name with nothing to mark it as a link, so it
    // can be recognised only by the identity of the file.
    fs::create_hard_link(dir.File("t/a/shared.bmp"), dir.File("t/b/hard.bmp"));
    fs::create_symlink("../a/shared.bmp", dir.Path() / "t/c/link.bmp");
    // A link first in name order: the file's own name is still the one converted.
    fs::create_symlink("a/shared.bmp", dir.Path() / "t/0link.bmp");

    const char* const pszSame = "the same file as t/a/shared.bmp";
    struct {
        const char* pszInput;
        const char* pszOutput;  // null: skipped
        const char* pszReason;
    } const expected[] = {
        {"t/0link.bmp", nullptr, pszSame},
        {"t/a/shared.bmp", "t/out/a/shared.vqt", nullptr},
        {"t/b/hard.bmp", nullptr, pszSame},
        {"t/c/link.bmp", nullptr, pszSame},
        {"t/out/old.bmp", nullptr, "inside the output folder"},
        {"t/z.bmp", "t/out/z.vqt", nullptr},
    };
    RUN r = Convert(dir, {"--json", "-r", "-o", "t/out", "t"});
    EXPECT_EQ(r.nStatus, 0) << "a skip is not a failure: " << r.strErr;
    EXPECT_EQ(r.strErr, "");
    std::vector<json> records;
    ASSERT_NO_THROW(records = JsonLines(r.strOut)) << r.strOut;
    // Fatal, because the loop below uses the index of a record to look into the table of expected
    // ones.
    ASSERT_EQ(records.size(), std::size(expected)) << r.strOut;
    std::string strSkips, strConverted;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.pszInput);
        EXPECT_EQ(records[i].at("input"), e.pszInput);
        if (e.pszOutput) {
            EXPECT_EQ(records[i].at("status"), "ok");
            EXPECT_EQ(records[i].at("output"), e.pszOutput);
            // Builds the lines that the run without --json should print, so both forms of output
            // are held to one table.
            strConverted += std::string(e.pszInput) + " -> " + e.pszOutput + "\n";
        } else {
            EXPECT_EQ(records[i].at("status"), "skipped");
            EXPECT_TRUE(records[i].at("output").is_null());
            EXPECT_EQ(records[i].at("reason"), e.pszReason);
            strSkips += std::string(e.pszInput) + ": skipped: " + e.pszReason + "\n";
        }
    }
    // The comparison adds 1 or 0 per entry. old.bmp and the subfolder have other extensions and
    // add nothing.
    size_t nOutputs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / "t/out"))
        nOutputs += entry.path().extension() == ".vqt";
    EXPECT_EQ(nOutputs, 2u);

    // As lines: the skips, then the files converted.
    r = Convert(dir, {"-j", "1", "-r", "-o", "t/out", "t"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut, strSkips + strConverted);
    r = Convert(dir, {"-q", "-r", "-o", "t/out", "t"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut + r.strErr, "");
}

// The two outputs have different names when the run starts, and the link between them leads
// nowhere. Once the first output exists, both names are one file. A comparison of the paths before
// the start would miss this, so the second output has to be caught while the run goes on.
TEST(ConvertPipeline, OutputsNeverMeetThroughLinksMadeDuringTheRun) {
    struct {
        const char* pszName;
        std::vector<std::string> inputs;
        const char* pszLink;  // in out/, dangling until the run writes its target
        const char* pszTarget;
        std::vector<std::string> args;
        const char* pszFirstOutput;  // the file both outputs are
        const char* pszSecondOutput;
    } const cases[] = {
        {"a folder",
         {"in/b/x.bmp", "in/z/x.bmp"},
         "out/z",
         "b",
         {"-r", "-o", "out", "in"},
         "out/b/x.vqt",
         "out/z/x.vqt"},
        {"a file",
         {"in/x.bmp", "in/y.bmp"},
         "out/y.vqt",
         "x.vqt",
         {"-o", "out", "in/x.bmp", "in/y.bmp"},
         "out/x.vqt",
         "out/y.vqt"},
    };
    for (const auto& c : cases) {
        for (const char* pszJobs : {"1", "2"}) {
            SCOPED_TRACE(std::string(c.pszName) + ", -j " + pszJobs);
            // A new folder per round, because the link must be dangling again at the start of each
            // run.
            CTempDir dir;
            for (size_t i = 0; i < c.inputs.size(); ++i) {
                fs::create_directories(dir.Path() / fs::path(c.inputs[i]).parent_path());
                // Different seeds give different textures, so the bytes of the output show which
                // input they came from.
                WriteBytes(dir.File(c.inputs[i]), Photo(32, unsigned(i + 20)));
            }
            fs::create_directory(dir.Path() / "out");
            // The target is relative to the folder of the link: out/z points to out/b, and
            // out/y.vqt to out/x.vqt.
            fs::create_symlink(c.pszTarget, dir.Path() / c.pszLink);
            std::vector<std::string> args = {"-j", pszJobs};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const RUN r = Convert(dir, args);
            EXPECT_EQ(r.nStatus, 1);
            // One is written, whole; the other is reported, whichever came second.
            EXPECT_EQ(std::count(r.strOut.begin(), r.strOut.end(), '\n'), 1) << r.strOut;
            EXPECT_EQ(std::count(r.strErr.begin(), r.strErr.end(), '\n'), 1) << r.strErr;
            // Index of the input that was converted, taken from the single report line. The other
            // one is 1 - nWritten and must be the one named on standard error.
            const size_t nWritten = r.strOut.rfind(c.inputs[0] + " -> ", 0) == 0 ? 0 : 1;
            EXPECT_EQ(r.strErr.rfind(c.inputs[1 - nWritten] + ": ", 0), 0u) << r.strErr;
            // The two output names lead to the same file, so reading the first is enough. Equality
            // with the full reference shows that the second conversion neither replaced nor mixed
            // into it.
            EXPECT_EQ(ReadBytes(dir.File(c.pszFirstOutput)),
                      Reference(dir, c.inputs[nWritten], {}));
            // With one job the first input always wins and the message can be compared in full.
            // With two jobs either may finish first.
            if (std::string(pszJobs) == "1") {
                EXPECT_EQ(r.strErr, c.inputs[1] + ": not converted: " + c.pszSecondOutput +
                                        " is already the output of " + c.inputs[0] + "\n");
            }
        }
    }
}

// A case-insensitive folder, where the kernel can make one: tmpfs or ext4
// with casefold, in a mount namespace of the test's own.
TEST(ConvertPipeline, OutputsNeverMeetThroughNamesAFolderFoldsAlike) {
    CTempDir dir;
    WriteBytes(dir.File("X.bmp"), Photo(32, 1));
    WriteBytes(dir.File("x.bmp"), Photo(32, 2));
    fs::create_directory(dir.Path() / "mnt");
    // The work is done in a child so that the mount namespace it makes is its own and ends with
    // it. Status 77 means that a step of the preparation is not possible here, which becomes a
    // skip and not a failure.
    const CHILDRESULT result = RunInChild([&](std::string& strSaid) {
        const std::string strMount = dir.File("mnt"), strImage = dir.File("casefold.img");
        // A new namespace starts with copies of the existing mounts, which may still pass changes
        // on to the old one. Making them private keeps the mounts below from showing up outside
        // this child.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
        if (::mount("tmpfs", strMount.c_str(), "tmpfs", 0, "casefold") != 0) {
            // Second way, for a kernel whose tmpfs does not take the option: an ext4 image of 8
            // MB, mounted through a loop device.
            const std::string strMake = "truncate -s 8M '" + strImage +
                                        "' && mkfs.ext4 -q -O casefold '" + strImage +
                                        "' >/dev/null 2>&1 && mount -o loop '" + strImage + "' '" +
                                        strMount + "' >/dev/null 2>&1";
            if (std::system(strMake.c_str()) != 0) return 77;
        }
        const std::string strOut = strMount + "/out";
        // A folder that could not be made gives -1, which the check below turns into a skip
        // together with a failed query of the flags.
        const int fd = ::mkdir(strOut.c_str(), 0755) == 0
                           ? ::open(strOut.c_str(), O_RDONLY | O_DIRECTORY)
                           : -1;
        int nFlags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &nFlags) != 0) return 77;
        // Added to the flags just read, so the others are kept. The folder is still empty at this
        // point, as the file system demands for switching case folding on.
        nFlags |= FS_CASEFOLD_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &nFlags) != 0) return 77;
        ::close(fd);
        const RUN r = Convert(dir, {"-j", "1", "-o", "mnt/out", "X.bmp", "x.bmp"});
        // The child reports its findings as text for the parent to compare: the exit status, what
        // the converter said, and the files present afterwards.
        strSaid = std::to_string(r.nStatus) + "\n" + r.strErr;
        std::error_code ec;
        // With the error code, a folder that cannot be listed adds no "file" lines and throws
        // nothing; the comparison in the parent then fails and shows what was said.
        for (const auto& entry : fs::directory_iterator(strOut, ec))
            strSaid += "file " + entry.path().filename().string() + "\n";
        return 0;
    });
    if (result.nStatus == 77) GTEST_SKIP() << "no case-insensitive file system can be mounted here";
    ASSERT_EQ(result.nStatus, 0);
    // Exactly one file, under the first input's spelling: x.vqt was recognised as X.vqt and did
    // not overwrite it.
    EXPECT_EQ(
        result.strSaid,
        "1\nx.bmp: not converted: mnt/out/x.vqt is already the output of X.bmp\nfile X.vqt\n");
}

// A jobserver of the test's own: a pipe holding nTokens tokens, named in
// MAKEFLAGS as make names it, by descriptors or as a FIFO.
class CFakeJobServer {
public:
    // Each token is one byte in the pipe. The number of tokens does not include the slot that a
    // program started by make has from the beginning, so 3 tokens allow four workers.
    CFakeJobServer(const CTempDir& dir, int nTokens, bool bFifo) {
        if (bFifo) {
            m_strFifo = dir.File("jobserver");
            ::mkfifo(m_strFifo.c_str(), 0600);
            // The read end comes first: opened without blocking, it succeeds with no writer
            // present. Opening the write end first would wait for a reader that this same thread
            // has yet to open.
            m_fds[0] = ::open(m_strFifo.c_str(), O_RDONLY | O_NONBLOCK);
            m_fds[1] = ::open(m_strFifo.c_str(), O_WRONLY);
        } else {
            EXPECT_EQ(::pipe(m_fds), 0);
        }
        for (int i = 0; i < nTokens; ++i) EXPECT_EQ(::write(m_fds[1], "+", 1), 1);
    }
    ~CFakeJobServer() {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
        if (!m_strFifo.empty()) fs::remove(m_strFifo);
    }
    // The environment and the child's preparation: descriptors 3 and 4.
    SETUP Setup(const std::string& strStdin = "") const {
        SETUP setup{strStdin, {"MAKELEVEL=1"}, {}};
        if (!m_strFifo.empty()) {
            // The converter opens the FIFO by its path, so no descriptor has to be handed down and
            // no preparation is needed.
            setup.environment.push_back("MAKEFLAGS=-j2 --jobserver-auth=fifo:" + m_strFifo);
        } else {
            setup.environment.push_back("MAKEFLAGS= -j2 --jobserver-auth=3,4");
            const int fdRead = m_fds[0], fdWrite = m_fds[1];
            setup.prepare = [fdRead, fdWrite] {
                // Both ends are copied before 3 and 4 are filled. If the write end were already
                // descriptor 3, a direct dup2 of the read end to 3 would close it before it could
                // be copied to 4.
                const int r = ::dup(fdRead), w = ::dup(fdWrite);
                ::dup2(r, 3);
                ::dup2(w, 4);
            };
        }
        return setup;
    }
    // Tokens in the pipe now, left where they are.
    int Waiting() const {
        // One token is one byte, so the number of waiting bytes is the number of tokens. Nothing
        // is taken out, which makes this fit to call while a converter is running; -1 reports a
        // failed query.
        int nBytes = 0;
        return ::ioctl(m_fds[0], FIONREAD, &nBytes) == 0 ? nBytes : -1;
    }
    // Tokens in the pipe now.
    int Count() const {
        // Opening the pipe again through /proc gives a separate open file, so O_NONBLOCK holds for
        // this read alone and not for the end shared with the converter. On an empty pipe the read
        // then fails at once and the count is 0.
        const int fd =
            ::open(("/proc/self/fd/" + std::to_string(m_fds[0])).c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // The tokens are out of the pipe for a moment before they are written back, so this is
            // for use after the converter has ended. Waiting serves while it runs.
            EXPECT_EQ(::write(m_fds[1], buffer, size_t(n)), n);
        }
        ::close(fd);
        return n > 0 ? int(n) : 0;
    }

private:
    int m_fds[2] = {-1, -1};
    std::string m_strFifo;
};

// The number of threads, of jobs and of tokens may change how long a run takes, but not a byte of
// its output. The first run, with one job and one thread, gives the reference for all cases.
TEST(ConvertPipeline, ThreadsAndMakesJobserverLeaveTheBytesAlone) {
    CTempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        inputs.push_back("p" + std::to_string(i) + ".bmp");
        WriteBytes(dir.File(inputs.back()), Photo(256, unsigned(i)));
    }
    const std::vector<std::string> common = {"-q", "-m", "--quality", "best"};
    fs::create_directory(dir.Path() / "ref");
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-j", "1", "--threads", "1", "-o", "ref"});
    args.insert(args.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(Convert(dir, args).nStatus, 0);

    struct {
        const char* pszName;
        std::vector<std::string> more;
        int nTokens;  // -1: no jobserver
        bool bFifo;
    } const cases[] = {
        {"--threads 4", {"-j", "1", "--threads", "4"}, -1, false},
        {"-j 3", {"-j", "3"}, -1, false},
        {"descriptors, 1 token", {"-j", "1"}, 1, false},
        {"descriptors, 3 tokens, -j 3", {"-j", "3"}, 3, false},
        {"fifo, 2 tokens", {"-j", "1", "--threads", "3"}, 2, true},
        {"fifo, 0 tokens, -j 3", {"-j", "3"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        fs::remove_all(dir.Path() / "out");
        fs::create_directory(dir.Path() / "out");
        std::vector<std::string> run = common;
        run.insert(run.end(), c.more.begin(), c.more.end());
        run.insert(run.end(), {"-o", "out"});
        run.insert(run.end(), inputs.begin(), inputs.end());
        // Stays empty in the cases without a jobserver. Its end with each round closes the pipe
        // and removes the FIFO, so the next round can make one under the same name.
        std::unique_ptr<CFakeJobServer> pJobServer;
        SETUP setup;
        if (c.nTokens >= 0) {
            pJobServer = std::make_unique<CFakeJobServer>(dir, c.nTokens, c.bFifo);
            setup = pJobServer->Setup();
        }
        const RUN r = Convert(dir, run, setup);
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        for (const std::string& strInput : inputs) {
            const std::string strName = strInput.substr(0, strInput.size() - 3) + "vqt";
            EXPECT_EQ(ReadBytes(dir.File("out/" + strName)), ReadBytes(dir.File("ref/" + strName)));
        }
        if (pJobServer) {
            // The exact number is needed: fewer would mean lost tokens, which slow a real make
            // down, and more would let it start too many jobs.
            EXPECT_EQ(pJobServer->Count(), c.nTokens) << "every token given back";
        }
    }
}

// Measures how busy the process was and does not ask for its threads: one busy thread cannot use
// more processor time than the time that passes.
TEST(ConvertPipeline, OneThreadOrOneSlotIsOneBusyThread) {
    CTempDir dir;
    WriteBytes(dir.File("p.bmp"), Photo(512, 7));
    // --threads 1; or under make, no token to spare, a jobserver make did
    // not pass to this rule, or make -j1: the file runs on one thread,
    // whatever --threads says.
    CFakeJobServer none(dir, 0, false);
    struct CASE {
        const char* pszName;
        const char* pszThreads;
        SETUP setup;
    };
    const std::vector<CASE> cases = {
        {"--threads 1", "1", {}},
        {"no token", "4", none.Setup()},
        {"descriptors closed",
         "4",
         {"",
          {"MAKELEVEL=1", "MAKEFLAGS= -j2 --jobserver-auth=3,4"},
          [] {
              ::close(3);
              ::close(4);
          }}},
        {"make -j1", "4", {"", {"MAKELEVEL=1", "MAKEFLAGS="}, {}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const RUN r = Convert(
            dir, {"-q", "-m", "--quality", "max", "--threads", c.pszThreads, "p.bmp"}, c.setup);
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        // A run of 2 seconds may use 2 * 1.15 + 0.05 = 2.35 seconds of processor time, while two
        // busy threads would use nearly 4. The fixed part allows for the coarse figures of short
        // runs.
        EXPECT_LT(r.dCpuSeconds, r.dWallSeconds * 1.15 + 0.05)
            << r.dCpuSeconds << " s of processor time in " << r.dWallSeconds << " s";
    }
    // A program that gives back a token it never received would leave 1 here.
    EXPECT_EQ(none.Count(), 0);
}

TEST(ConvertPipeline, RealMakeBuildsTheSameTextures) {
    if (::access("/usr/bin/make", X_OK) != 0) GTEST_SKIP() << "make is not installed";
    CTempDir dir;
    std::string strMakefile = "all:";
    for (int i = 0; i < 4; ++i) {
        const std::string strName = "m" + std::to_string(i);
        WriteBytes(dir.File(strName + ".bmp"), Photo(128, unsigned(i)));
        strMakefile += " " + strName + ".vqt";
    }
    // The + before the command makes make treat it as a sub-make and pass its jobserver on. The
    // quotes hold a path with spaces together for the shell that runs the recipe.
    strMakefile += std::string("\n%.vqt: %.bmp\n\t+'") + PELMOR_CONVERT_EXE +
                   "' -q -m --quality best -o $@ $<\n";
    WriteBytes(dir.File("Makefile"), Bytes(strMakefile.begin(), strMakefile.end()));
    const std::string strCommand = "make -s -j2 -C '" + dir.Path().string() + "' 2>&1";
    ASSERT_EQ(std::system(strCommand.c_str()), 0);
    for (int i = 0; i < 4; ++i) {
        const std::string strName = "m" + std::to_string(i);
        // The reference is made outside make, where Convert removes the variables of any
        // jobserver, with the options of the recipe.
        EXPECT_EQ(ReadBytes(dir.File(strName + ".vqt")),
                  Reference(dir, strName + ".bmp", {"-m", "--quality", "best"}));
    }
}

// Four pictures that take --quality max -m -j4 some seconds, so that a
// signal meets every worker busy; their names.
std::vector<std::string> SlowPictures(const CTempDir& dir) {
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        names.push_back("slow" + std::to_string(i) + ".bmp");
        WriteBytes(dir.File(names.back()), Photo(1024, unsigned(40 + i)));
    }
    return names;
}

// A make that waits for its tokens would be left short if a stopped converter kept them. Both ways
// of naming the jobserver are tried with each of the three signals.
TEST(ConvertPipeline, StopSignalsGiveMakeItsTokensBack) {
    CTempDir dir;
    std::vector<std::string> args = {"-q", "-m", "--quality", "max", "-j", "4", "-o", "out"};
    for (const std::string& strName : SlowPictures(dir)) args.push_back(strName);
    fs::create_directory(dir.Path() / "out");
    for (const bool bFifo : {false, true}) {
        for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(bFifo ? "fifo, " : "descriptors, ") + strsignal(nSignal));
            CFakeJobServer jobServer(dir, 3, bFifo);
            // The signal comes once the three workers beside the first have
            // their tokens.
            const RUN r = Convert(dir, args, jobServer.Setup(), [&](pid_t pid) {
                // A limit for the wait: should the converter never take all tokens, the signal is
                // sent after 20 seconds and the test cannot hang.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (jobServer.Waiting() > 0 && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // A little longer, so that the workers have gone from taking their tokens to
                // converting.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(pid, nSignal);
            });
            // The sum is the status by which shells report a death by signal, 130 for SIGINT and
            // 143 for SIGTERM. Here it must be a real exit: a process killed by the signal itself
            // would appear in RUN as -2 or -15.
            EXPECT_EQ(r.nStatus, 128 + nSignal) << r.strErr;
            EXPECT_EQ(jobServer.Count(), 3) << "every token given back";
        }
    }
}

TEST(ConvertPipeline, RealMakeGetsItsTokensBackFromAStoppedConverter) {
    if (::access("/usr/bin/make", X_OK) != 0 || ::access("/usr/bin/timeout", X_OK) != 0)
        GTEST_SKIP() << "make or timeout is not installed";
    CTempDir dir;
    const std::vector<std::string> slow = SlowPictures(dir);
    WriteBytes(dir.File("small.bmp"), Photo(64, 1));
    const std::string strConvert = std::string("'") + PELMOR_CONVERT_EXE + "'";
    // timeout sends SIGTERM after half a second, while the pictures are still being worked on. In
    // the recipe the minus sign makes make go on after the failure, and the plus sign passes the
    // jobserver down.
    std::string strMakefile = "all: stopped a.vqt b.vqt c.vqt\nstopped:\n\t+-timeout -s TERM 0.5 " +
                              strConvert + " -q -m --quality max -j4 -o out";
    for (const std::string& strName : slow) strMakefile += " " + strName;
    strMakefile += "\n%.vqt: small.bmp\n\t+" + strConvert + " -q -o $@ $<\n";
    WriteBytes(dir.File("Makefile"), Bytes(strMakefile.begin(), strMakefile.end()));
    fs::create_directory(dir.Path() / "out");
    const std::string strCommand =
        "make -s -j4 -C '" + dir.Path().string() + "' >'" + dir.File("make.log") + "' 2>&1";
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << ReadText(dir.File("make.log"));
    // GNU make counts its tokens when it ends and names the jobserver in its complaint if the
    // number is wrong, so the word must not occur in the log.
    EXPECT_EQ(ReadText(dir.File("make.log")).find("jobserver"), std::string::npos)
        << ReadText(dir.File("make.log"));
    for (const char* pszName : {"a.vqt", "b.vqt", "c.vqt"})
        EXPECT_TRUE(fs::exists(dir.File(pszName)));
}

TEST(ConvertPipeline, JsonRecordsInInputOrder) {
    CTempDir dir;
    // Names that need care inside a JSON string: a quote and a backslash, control characters,
    // bytes that are not UTF-8, and finally letters that are valid UTF-8 and must pass unchanged.
    const std::vector<std::string> names = {"plain.bmp", "quote\"back\\slash.bmp",
                                            "control\x01\x1b\t.bmp", "bad\xff\xfe utf8.bmp",
                                            "\xc3\xa9t\xc3\xa9.bmp"};
    for (size_t i = 0; i < names.size(); ++i)
        WriteBytes(dir.File(names[i]), Photo(32 << (i % 2), unsigned(i)));
    WriteBytes(dir.File("soft.png"), RgbaPng(32, [](uint32_t x, uint32_t) { return x * 8; }));
    std::vector<std::string> inputs = names;
    // Placed between good pictures, so that with three jobs a quick failure could overtake its
    // neighbours if records were printed as they become ready.
    inputs.insert(inputs.begin() + 2, "missing.bmp");
    inputs.push_back("soft.png");
    inputs.push_back("notes.txt");
    std::vector<std::string> args = {"--json", "-m", "-j", "3"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RUN r = Convert(dir, args);
    EXPECT_EQ(r.nStatus, 1);
    std::vector<json> records;
    ASSERT_NO_THROW(records = JsonLines(r.strOut)) << r.strOut;
    // Failed inputs get a record too, so record i belongs to input i.
    ASSERT_EQ(records.size(), inputs.size()) << r.strOut;
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i]);
        const json& j = records[i];
        const std::string strInput = j.at("input");
        if (inputs[i].find('\xff') == std::string::npos) {
            EXPECT_EQ(strInput, inputs[i]);
        } else {
            EXPECT_EQ(strInput, "bad\xef\xbf\xbd\xef\xbf\xbd utf8.bmp") << "U+FFFD for each byte";
        }
        const bool bOk = inputs[i] != "missing.bmp" && inputs[i] != "notes.txt";
        EXPECT_EQ(j.at("status"), bOk ? "ok" : "failed");
        if (!bOk) {
            EXPECT_FALSE(j.at("error").get<std::string>().empty());
            continue;
        }
        EXPECT_EQ(j.at("kind"), "vqt");
        const int nSide = j.at("width");
        EXPECT_EQ(j.at("height"), nSide);
        // The chain halves the side down to 2: 64, 32, 16, 8, 4, 2 makes 6 levels, and 32 starts
        // one step later with 5.
        EXPECT_EQ(j.at("levels"), nSide == 64 ? 6 : 5);
        EXPECT_EQ(j.at("quality"), "default");
        EXPECT_EQ(j.at("psnr").size(), size_t(j.at("levels")));
        for (const json& psnr : j.at("psnr")) EXPECT_GT(psnr.get<double>(), 10.0);
        // Uses the name as given and not the one in the record, because the replaced bytes of the
        // invalid name would not lead to the file.
        const std::string strOutput = inputs[i].substr(0, inputs[i].size() - 3) + "vqt";
        EXPECT_EQ(j.at("bytes"), fs::file_size(dir.File(strOutput)));
        EXPECT_GE(j.at("ms").get<int>(), 0);
        EXPECT_EQ(j.at("source"), inputs[i] == "soft.png" ? "rgb1555" : "rgb888");
        EXPECT_EQ(j.at("warnings").size(), inputs[i] == "soft.png" ? 1u : 0u);
    }
    // Level 0's PSNR is the one --stats prints.
    const RUN stats = Convert(dir, {"--stats", "-m", "plain.bmp"});
    char szPsnr[32];
    ASSERT_EQ(std::sscanf(stats.strOut.c_str(), "plain.bmp -> plain.vqt: PSNR %31s", szPsnr), 1);
    char szJson[32];
    // Rounded to two decimals, the form in which --stats prints the figure, so the two can be
    // compared as text.
    std::snprintf(szJson, sizeof szJson, "%.2f", records[0].at("psnr")[0].get<double>());
    EXPECT_STREQ(szPsnr, szJson);
}

TEST(ConvertPipeline, FiguresTellWhatThePlayerSees) {
    CTempDir dir;
    // A sprite: a ragged opaque left part on transparency.
    WriteBytes(dir.File("sprite.png"), RgbaPng(64, [](uint32_t x, uint32_t y) {
                   // The shift (y * 7) % 5 runs through 0, 2, 4, 1, 3, so the opaque part is 24,
                   // 22, 20, 23 and 21 pixels wide. In the rows with 23 and 21, the last opaque
                   // pixel shares its two-pixel-wide block with a transparent one.
                   return uint8_t(x + (y * 7) % 5 < 24 ? 255 : 0);
               }));
    // White, which RGB 565 holds exactly.
    WriteBytes(dir.File("flat.bmp"), MakeBmp(16, 16, 24, Bytes(16 * 16 * 3, 0xFF)));
    const RUN r = Convert(dir, {"--json", "-m", "--quality", "best", "sprite.png", "flat.bmp"});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    std::vector<json> records;
    ASSERT_NO_THROW(records = JsonLines(r.strOut)) << r.strOut;
    ASSERT_EQ(records.size(), 2u);
    const json& sprite = records[0];
    const size_t nLevels = sprite.at("levels");
    ASSERT_EQ(nLevels, 6u);
    for (const char* pszField : {"psnr", "exact", "psnr_opaque", "opaque_pixels_cut"})
        EXPECT_EQ(sprite.at(pszField).size(), nLevels) << pszField;
    EXPECT_GT(sprite.at("psnr_opaque")[0].get<double>(), sprite.at("psnr")[0].get<double>());
    // The block rule cuts the pixels of the ragged edge: 2 of every 5 rows
    // end in a block with an odd pixel.
    EXPECT_GT(sprite.at("opaque_pixels_cut")[0].get<int>(), 0);
    const json& flat = records[1];
    EXPECT_FALSE(flat.contains("psnr_opaque"));
    for (const json& exact : flat.at("exact")) EXPECT_TRUE(exact.get<bool>());
    // Without any error the PSNR is infinite. JSON has no number for that, so the record holds
    // null, and "exact" says why.
    for (const json& psnr : flat.at("psnr")) EXPECT_TRUE(psnr.is_null());

    // --stats prints the same figures for level 0.
    const RUN stats =
        Convert(dir, {"--stats", "-m", "--quality", "best", "sprite.png", "flat.bmp"});
    char szPsnr[32];
    const std::string strSprite = "sprite.png -> sprite.vqt: PSNR %31s dB over opaque blocks, ";
    // Searched for and not expected at the start, since the line for flat.bmp may be printed
    // first.
    const size_t nAt = stats.strOut.find("sprite.png -> ");
    ASSERT_NE(nAt, std::string::npos) << stats.strOut;
    ASSERT_EQ(std::sscanf(stats.strOut.c_str() + nAt, strSprite.c_str(), szPsnr), 1)
        << stats.strOut;
    char szJson[32];
    std::snprintf(szJson, sizeof szJson, "%.2f", sprite.at("psnr_opaque")[0].get<double>());
    EXPECT_STREQ(szPsnr, szJson);
    EXPECT_NE(stats.strOut.find(" dB over opaque blocks, " +
                                std::to_string(sprite.at("opaque_pixels_cut")[0].get<int>()) +
                                " opaque pixels cut, "),
              std::string::npos);
    EXPECT_NE(stats.strOut.find("flat.bmp -> flat.vqt: exact, "), std::string::npos)
        << stats.strOut;
}

TEST(ConvertPipeline, InfoDescribesTextures) {
    CTempDir dir;
    WriteBytes(dir.File("a.bmp"), Photo(64, 5));
    ASSERT_EQ(Convert(dir, {"-q", "-m", "-o", "mip.vqt", "a.bmp"}).nStatus, 0);
    ASSERT_EQ(Convert(dir, {"-q", "-o", "flat.vqt", "a.bmp"}).nStatus, 0);
    Bytes longer = ReadBytes(dir.File("flat.vqt"));
    // Bytes behind the last map are not an error: --info describes the texture and mentions the
    // surplus. A single missing byte, as in cut.vqt below, makes the file fail.
    longer.insert(longer.end(), {1, 2, 3});
    WriteBytes(dir.File("longer.vqt"), longer);
    Bytes cut = ReadBytes(dir.File("flat.vqt"));
    cut.resize(cut.size() - 1);
    WriteBytes(dir.File("cut.vqt"), cut);

    RUN r = Convert(dir, {"--info", "mip.vqt", "flat.vqt", "longer.vqt", "cut.vqt", "a.bmp"});
    EXPECT_EQ(r.nStatus, 1);
    // Codewords used: every index byte of the file's maps.
    const auto used = [&](const char* pszName, size_t nMapBytes) {
        const Bytes b = ReadBytes(dir.File(pszName));
        std::vector<bool> seen(256);
        // The index maps start at byte 2068. Marking each value in a table of 256 counts a
        // codeword once, however many blocks use it.
        for (size_t i = 2068; i < 2068 + nMapBytes; ++i) seen[b[i]] = true;
        return std::to_string(std::count(seen.begin(), seen.end(), true)) +
               " of 256 codewords used, ";
    };
    const size_t nMipBytes = fs::file_size(dir.File("mip.vqt"));
    // A 64 x 64 level has one index byte for each 2 x 2 block, 32 * 32 = 1024 in all, and 2068 +
    // 1024 = 3092 is the size expected for flat.vqt. The three bytes added to longer.vqt give 3095
    // and must not count as codewords.
    EXPECT_EQ(r.strOut, "mip.vqt: 64 x 64, flags 0x0000801f, 6 levels (mip chain), " +
                            used("mip.vqt", nMipBytes - 2068) + std::to_string(nMipBytes) +
                            " bytes\n" + "flat.vqt: 64 x 64, flags 0x00008001, 1 level, " +
                            used("flat.vqt", 1024) + "3092 bytes\n" +
                            "longer.vqt: 64 x 64, flags 0x00008001, 1 level, " +
                            used("flat.vqt", 1024) + "3095 bytes, 3 bytes after its maps\n");
    // The "60" after "BM" is the low half of the bitmap's size field. The file has 64 * 64 * 3 +
    // 54 = 12342 bytes, 0x3036, stored low byte first as 0x36 and 0x30, which are the characters 6
    // and 0. A picture of another size would change this message.
    EXPECT_EQ(r.strErr,
              "cut.vqt: not a texture file: its level-0 index map is cut short\n"
              "a.bmp: not a texture file: it starts with \"BM60\", not \"0tqv\"\n");
    const std::string strMipUsed = used("mip.vqt", nMipBytes - 2068);
    // stoi stops at the first character that is not a digit, so it takes the count from the front
    // of "N of 256 codewords used".
    const size_t nUsed = size_t(std::stoi(strMipUsed));

    r = Convert(dir, {"--info", "--json", "mip.vqt", "cut.vqt", "-"}, {"mip.vqt", {}, {}});
    std::vector<json> records;
    ASSERT_NO_THROW(records = JsonLines(r.strOut)) << r.strOut;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].at("levels"), 6);
    EXPECT_EQ(records[0].at("flags"), 0x801f);
    EXPECT_EQ(records[0].at("codewords_used"), nUsed);
    EXPECT_EQ(records[0].at("bytes"), fs::file_size(dir.File("mip.vqt")));
    EXPECT_EQ(records[1].at("status"), "failed");
    // The name is the one field that may differ. With it made equal, the comparison of whole
    // records covers every other field, including ones not named in this test.
    records[2]["input"] = "mip.vqt";
    EXPECT_EQ(records[2], records[0]) << "standard input is described as the file";
}

TEST(ConvertPipeline, SoftAlphaIsCountedAndWarned) {
    CTempDir dir;
    // 16 x 16: one column opaque, one transparent, the other 14 in between.
    WriteBytes(dir.File("s.png"), RgbaPng(16, [](uint32_t x, uint32_t) {
                   // Columns 2 to 15 get the alphas 30 to 225, none of them 0 or 255, so 14
                   // columns of 16 pixels make the 224 in the warning.
                   return x == 0 ? 255 : x == 1 ? 0 : uint8_t(x * 15);
               }));
    WriteBytes(dir.File("hard.png"),
               RgbaPng(16, [](uint32_t x, uint32_t) { return x % 2 ? 255 : 0; }));
    // The same alpha in a 32-bit bitmap.
    std::vector<uint32_t> words;
    // Alpha goes into the top byte of each word, where the mask 0xFF000000 finds it, over one
    // colour for the whole picture. The alphas repeat those of s.png, so both files must give the
    // same count.
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x)
            words.push_back(uint32_t(x == 0 ? 255 : x == 1 ? 0 : x * 15) << 24 | 0x336699);
    }
    WriteBytes(dir.File("t.bmp"),
               MakeBmp32(16, 16, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, words));
    // One job at a time, so that the warnings come in the order of the inputs. hard.png has alphas
    // of 0 and 255 alone and must not appear among them.
    RUN r = Convert(dir, {"s.png", "hard.png", "t.bmp", "-j", "1"});
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strErr,
              "s.png: warning: alpha cut at 128 in 224 pixels that were partly "
              "transparent\n"
              "t.bmp: warning: alpha cut at 128 in 224 pixels that were partly "
              "transparent\n");
    r = Convert(dir, {"-q", "s.png"});
    EXPECT_EQ(r.strErr, "");
    // -q silences the warning on standard error, but the record still carries it, so a build that
    // reads JSON does not lose it.
    r = Convert(dir, {"-q", "--json", "s.png"});
    EXPECT_EQ(r.strErr, "");
    EXPECT_EQ(json::parse(r.strOut).at("warnings"),
              json::array({"alpha cut at 128 in 224 pixels that were partly transparent"}));
}
