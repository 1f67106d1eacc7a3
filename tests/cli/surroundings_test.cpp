// The converter in hostile surroundings, run as the real program: devices,
// links and FIFOs at its output, closed standard streams, signals in the
// middle of a batch, a closed pipe, file-size, memory and descriptor limits,
// names that are FIFOs, hard links or terminal escapes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/pictures.h"
#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

struct RUN {
    int nStatus;  // exit status, or -signal when a signal killed it
    std::string strOut, strErr;
};

// Runs pelmor-convert with args in dir. prepare runs in the child just
// before exec (limits, closed descriptors); whileRunning gets the child's pid.
RUN RunConverter(const CTempDir& dir, const std::vector<std::string>& args,
                 const std::function<void()>& prepare = {},
                 const std::function<void(pid_t)>& whileRunning = {}) {
    const std::string strOut = dir.File("stdout.txt"), strErr = dir.File("stderr.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::chdir(dir.Path().c_str());
        const int fdOut = ::open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int fdErr = ::open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fdOut, 1);
        ::dup2(fdErr, 2);
        ::close(fdOut);
        ::close(fdErr);
        if (prepare) prepare();
        // Nothing of the test process's own reaches the program.
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        std::vector<char*> argv{const_cast<char*>(PELMOR_CONVERT_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PELMOR_CONVERT_EXE, argv.data());
        ::_exit(127);
    }
    if (whileRunning) whileRunning(pid);
    int nRaw = 0;
    ::waitpid(pid, &nRaw, 0);
    const Bytes out = ReadBytes(strOut), err = ReadBytes(strErr);
    fs::remove(strOut);
    fs::remove(strErr);
    return {WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -WTERMSIG(nRaw),
            std::string(out.begin(), out.end()), std::string(err.begin(), err.end())};
}

Bytes Picture(int nSide, unsigned nSeed) {
    Bytes pixels;
    for (int y = 0; y < nSide; ++y) {
        for (int x = 0; x < nSide; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            pixels.push_back(uint8_t(x * 255 / nSide));
            pixels.push_back(uint8_t(y * 255 / nSide));
            pixels.push_back(uint8_t(nSeed >> 24));
        }
    }
    return MakeBmp(nSide, nSide, 24, pixels);
}

// n pictures p0.bmp ... in folder; their names, relative to the folder's parent.
std::vector<std::string> Pictures(const CTempDir& dir, const std::string& strFolder, int n,
                                  int nSide) {
    fs::create_directories(dir.Path() / strFolder);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(strFolder + "/p" + std::to_string(i) + ".bmp");
        WriteBytes(dir.File(names.back()), Picture(nSide, unsigned(i)));
    }
    return names;
}

bool HasLeftovers(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".pelmor-") != std::string::npos) return true;
    }
    return false;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace

TEST(ConvertSurroundings, DevicesLinksAndFifosAtTheOutputSurvive) {
    CTempDir dir;
    WriteBytes(dir.File("x.bmp"), Picture(32, 1));
    ASSERT_EQ(RunConverter(dir, {"x.bmp", "-o", "reference.vqt"}).nStatus, 0);
    const Bytes reference = ReadBytes(dir.File("reference.vqt"));
    fs::create_symlink("/dev/null", dir.Path() / "null");
    fs::create_symlink("real.vqt", dir.Path() / "link.vqt");
    WriteBytes(dir.File("real.vqt"), Bytes{'o', 'l', 'd'});
    ASSERT_EQ(::mkfifo(dir.File("fifo.vqt").c_str(), 0644), 0);

    EXPECT_EQ(RunConverter(dir, {"x.bmp", "-q", "-o", "/dev/null"}).nStatus, 0);
    EXPECT_EQ(RunConverter(dir, {"x.bmp", "-q", "-o", "null"}).nStatus, 0);
    EXPECT_EQ(RunConverter(dir, {"x.bmp", "-q", "-o", "link.vqt"}).nStatus, 0);
    Bytes fromFifo;
    std::thread reader([&] { fromFifo = ReadBytes(dir.File("fifo.vqt")); });
    EXPECT_EQ(RunConverter(dir, {"x.bmp", "-q", "-o", "fifo.vqt"}).nStatus, 0);
    reader.join();

    // Standard output as the output, a file or a pipe.
    RUN r = RunConverter(dir, {"x.bmp", "-q", "-o", "/dev/stdout"});
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(Bytes(r.strOut.begin(), r.strOut.end()), reference);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Bytes fromPipe;
    std::thread pipeReader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            fromPipe.insert(fromPipe.end(), buffer, buffer + n);
    });
    r = RunConverter(dir, {"x.bmp", "-q", "-o", "/dev/stdout"}, [&] { ::dup2(fds[1], 1); });
    ::close(fds[1]);
    pipeReader.join();
    ::close(fds[0]);
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(fromPipe, reference);

    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "null"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.vqt"));
    EXPECT_EQ(ReadBytes(dir.File("real.vqt")), reference);
    EXPECT_TRUE(fs::is_fifo(dir.File("fifo.vqt")));
    EXPECT_EQ(fromFifo, reference);
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(ConvertSurroundings, ClosedStandardStreamsNeverReachAnOutput) {
    CTempDir dir;
    const std::vector<std::string> inputs = Pictures(dir, "in", 4, 32);
    ASSERT_EQ(RunConverter(dir, {"in/p0.bmp", "-o", "p0.vqt"}).nStatus, 0);
    ASSERT_EQ(RunConverter(dir, {"p0.vqt", "-o", "ref-p0.bmp"}).nStatus, 0);
    fs::create_directory(dir.Path() / "ref");
    ASSERT_EQ(RunConverter(dir, With({"-o", "ref"}, inputs)).nStatus, 0);
    // Every line the workers print would land in an output if a save took
    // descriptor 1 or 2: a missing file makes sure there are lines to print.
    for (int nRound = 0; nRound < 5; ++nRound) {
        for (const auto& closing :
             {std::vector<int>{1}, std::vector<int>{2}, std::vector<int>{1, 2}}) {
            SCOPED_TRACE("round " + std::to_string(nRound) + ", closed " +
                         std::to_string(closing.size() == 2 ? 12 : closing[0]));
            fs::remove_all(dir.Path() / "out");
            fs::create_directory(dir.Path() / "out");
            const RUN r = RunConverter(
                dir, With({"-j", "2", "-o", "out", "p0.vqt", "missing.bmp"}, inputs), [&] {
                    for (int fd : closing) ::close(fd);
                });
            EXPECT_EQ(r.nStatus, 1);
            for (int i = 0; i < 4; ++i) {
                const std::string strName = "p" + std::to_string(i) + ".vqt";
                EXPECT_EQ(ReadBytes(dir.File("out/" + strName)),
                          ReadBytes(dir.File("ref/" + strName)));
            }
            EXPECT_EQ(ReadBytes(dir.File("out/p0.bmp")), ReadBytes(dir.File("ref-p0.bmp")));
        }
    }
}

TEST(ConvertSurroundings, StopSignalsLeaveOnlyCompleteOutputs) {
    CTempDir dir;
    const std::vector<std::string> inputs = Pictures(dir, "in", 60, 256);
    fs::create_directory(dir.Path() / "ref");
    ASSERT_EQ(RunConverter(dir, With({"-m", "-j", "2", "-q", "-o", "ref"}, {inputs[0], inputs[1]}))
                  .nStatus,
              0);
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(nSignal));
        fs::remove_all(dir.Path() / "out");
        fs::create_directory(dir.Path() / "out");
        // The signal comes once the first file is written, with saves under way.
        const RUN r = RunConverter(
            dir, With({"-m", "-j", "2", "-q", "-o", "out"}, inputs), {}, [&](pid_t pid) {
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!fs::exists(dir.File("out/p0.vqt")) && !fs::exists(dir.File("out/p1.vqt")) &&
                       std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ::kill(pid, nSignal);
            });
        EXPECT_EQ(r.nStatus, 128 + nSignal) << r.strErr;
        EXPECT_FALSE(HasLeftovers(dir.Path()));
        size_t nDone = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path() / "out")) {
            ++nDone;
            EXPECT_EQ(entry.file_size(), fs::file_size(dir.Path() / "ref/p0.vqt"))
                << entry.path() << " is whole";
        }
        EXPECT_GE(nDone, 1u);
        EXPECT_LT(nDone, inputs.size()) << "the batch stopped";
    }
}

TEST(ConvertSurroundings, ClosedPipeStopsThePrintingNotTheConversions) {
    CTempDir dir;
    const std::vector<std::string> inputs = Pictures(dir, "in", 20, 64);
    fs::create_directory(dir.Path() / "out");
    // A pipe whose reader has gone, as after `| head -1`.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const RUN r =
        RunConverter(dir, With({"-j", "2", "-o", "out"}, inputs), [&] { ::dup2(fds[1], 1); });
    ::close(fds[1]);
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), {}), 20);
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(ConvertSurroundings, LimitsGiveMessagesNotDeaths) {
    CTempDir dir;
    const std::vector<std::string> inputs = Pictures(dir, "in", 16, 128);
    WriteBytes(dir.File("older.bmp"), Bytes{'o', 'l', 'd'});

    // A file-size limit: the write fails, the older file stays.
    RUN r = RunConverter(dir, {"-t", "bmp", "in/p0.bmp", "-o", "older.bmp"}, [] {
        const rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr, "in/p0.bmp: Error trying to write as a Bitmap older.bmp: File too large\n");
    EXPECT_EQ(ReadBytes(dir.File("older.bmp")), (Bytes{'o', 'l', 'd'}));

    // Descriptors for one file at a time (the loader needs the fourth), four
    // jobs: each file is converted or reported with its reason. (The address
    // sanitizer needs descriptors of its own to start, and no address-space
    // limit can be set under it: it reserves terabytes.)
#if !defined(__SANITIZE_ADDRESS__)
    fs::create_directory(dir.Path() / "few");
    r = RunConverter(
        dir, {"-j", "4", "-q", "-o", "few", inputs[0], inputs[1], inputs[2], inputs[3]}, [] {
            const rlimit limit = {4, 4};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    EXPECT_TRUE(r.nStatus == 0 || r.nStatus == 1) << r.nStatus;
    EXPECT_EQ(r.strErr.find("does not exist"), std::string::npos) << r.strErr;
    for (int i = 0; i < 4; ++i) {
        const std::string strName = "p" + std::to_string(i);
        EXPECT_TRUE(fs::exists(dir.File("few/" + strName + ".vqt")) ||
                    r.strErr.find("in/" + strName + ".bmp: ") != std::string::npos)
            << strName;
    }

    // Memory for a few threads only, many asked for: no thread that cannot
    // start and no allocation that fails ends the run.
    for (const char* pszQuality : {"default", "best"}) {
        SCOPED_TRACE(pszQuality);
        fs::remove_all(dir.Path() / "out");
        fs::create_directory(dir.Path() / "out");
        r = RunConverter(
            dir, With({"-m", "-j", "256", "-q", "--quality", pszQuality, "-o", "out"}, inputs), [] {
                const rlimit limit = {rlim_t(300) << 20, rlim_t(300) << 20};
                ::setrlimit(RLIMIT_AS, &limit);
            });
        // Files that ran short of memory beside the others are done again
        // one at a time: every one is converted.
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        EXPECT_EQ(r.strErr, "");
        for (int i = 0; i < 16; ++i) {
            EXPECT_TRUE(fs::exists(dir.File("out/p" + std::to_string(i) + ".vqt"))) << i;
        }
        EXPECT_FALSE(HasLeftovers(dir.Path()));
    }
#endif
}

#if !defined(__SANITIZE_ADDRESS__)
// A photo-like 24-bit picture, as a camera's would be cut to size.
Bytes Photo(int nSide, unsigned nSeed) {
    const std::vector<uint32_t> photo = MakePhoto(uint32_t(nSide), uint32_t(nSide), nSeed);
    Bytes pixels;
    for (const uint32_t p : photo) {
        pixels.push_back(uint8_t(p));
        pixels.push_back(uint8_t(p >> 8));
        pixels.push_back(uint8_t(p >> 16));
    }
    return MakeBmp(nSide, nSide, 24, pixels);
}

// A batch under an address-space limit, many files at once: every file is
// converted (those that found no memory beside the others again alone, with
// the memory the others gave back), no allocation ends the run, and nothing
// temporary is left.
void ExpectEveryFileConvertedUnderLimit(const std::vector<std::string>& options, int nFiles,
                                        const std::function<Bytes(int)>& picture,
                                        rlim_t nLimitKiB) {
    CTempDir dir;
    fs::create_directory(dir.Path() / "in");
    fs::create_directory(dir.Path() / "out");
    std::vector<std::string> args = With(options, {"-q", "-o", "out"});
    for (int i = 0; i < nFiles; ++i) {
        args.push_back("in/p" + std::to_string(i) + ".bmp");
        WriteBytes(dir.File(args.back()), picture(i));
    }
    const RUN r = RunConverter(dir, args, [&] {
        const rlimit limit = {nLimitKiB << 10, nLimitKiB << 10};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.nStatus, 0) << r.strErr.substr(0, 2000);
    EXPECT_EQ(r.strErr, "");
    int nMissing = 0;
    for (int i = 0; i < nFiles; ++i) {
        if (!fs::exists(dir.File("out/p" + std::to_string(i) + ".vqt"))) ++nMissing;
    }
    EXPECT_EQ(nMissing, 0);
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(ConvertSurroundings, ShortOfMemoryEveryFileIsConverted) {
    // Two thousand tiny files on 256 workers in 300,000 KiB.
    ExpectEveryFileConvertedUnderLimit(
        {"-j", "256"}, 2000, [](int i) { return Picture(16, unsigned(i)); }, 300000);
}

TEST(ConvertSurroundings, ShortOfMemoryPhotographsAtMaxQuality) {
    // Eighteen photographs with their mip chains, four at once, in 250,000
    // KiB: each converts alone in about a quarter of that.
    ExpectEveryFileConvertedUnderLimit(
        {"-j", "4", "--quality", "max", "-m"}, 18, [](int i) { return Photo(1024, unsigned(i)); },
        250000);
}
#endif

TEST(ConvertSurroundings, StandardOutputByAnyNameCarriesOnlyTheData) {
    CTempDir dir;
    WriteBytes(dir.File("x.bmp"), Picture(32, 4));
    ASSERT_EQ(RunConverter(dir, {"x.bmp", "-q", "-o", "reference.vqt"}).nStatus, 0);
    ASSERT_EQ(RunConverter(dir, {"x.bmp", "-q", "-t", "bmp", "-o", "reference.bmp"}).nStatus, 0);
    fs::create_symlink("/dev/stdout", dir.Path() / "to-stdout");
    fs::create_symlink("/proc/self/fd/1", dir.Path() / "to-fd1");
    for (const char* pszName : {"/dev/stdout", "/proc/self/fd/1", "to-stdout", "to-fd1"}) {
        for (const bool bPipe : {false, true}) {
            for (const std::vector<std::string>& extra :
                 {std::vector<std::string>{}, std::vector<std::string>{"--stats"},
                  std::vector<std::string>{"--stats", "-t", "bmp"}}) {
                SCOPED_TRACE(std::string(pszName) + (bPipe ? ", a pipe, " : ", a file, ") +
                             std::to_string(extra.size()) + " more");
                const bool bBitmap = extra.size() == 3;
                int fds[2];
                ASSERT_EQ(::pipe(fds), 0);
                Bytes fromPipe;
                std::thread reader([&] {
                    char buffer[4096];
                    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                        fromPipe.insert(fromPipe.end(), buffer, buffer + n);
                });
                const RUN r = RunConverter(dir, With({"x.bmp", "-o", pszName}, extra), [&] {
                    if (bPipe) ::dup2(fds[1], 1);
                });
                ::close(fds[1]);
                reader.join();
                ::close(fds[0]);
                EXPECT_EQ(r.nStatus, 0) << r.strErr;
                const Bytes data = bPipe ? fromPipe : Bytes(r.strOut.begin(), r.strOut.end());
                EXPECT_EQ(data, ReadBytes(dir.File(bBitmap ? "reference.bmp" : "reference.vqt")));
                EXPECT_EQ(r.strErr.rfind(std::string("x.bmp -> ") + pszName, 0), 0u) << r.strErr;
                EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << r.strErr;
            }
        }
    }
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(ConvertSurroundings, NamesThatAreFifosLinksOrEscapes) {
    CTempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0644), 0);
    WriteBytes(dir.File("a.bmp"), Picture(16, 2));
    fs::create_hard_link(dir.File("a.bmp"), dir.File("b.bmp"));
    const std::string strEscape = "e\x1b[31mred\x07.bmp";
    WriteBytes(dir.File(strEscape), Bytes{'B', 'M'});
    const std::string strLong(246, 'n');
    WriteBytes(dir.File(strLong + ".bmp"), Picture(16, 3));

    // A FIFO gives its message at once (nothing writes to it: blocking would hang).
    RUN r = RunConverter(dir, {"-j", "2", "fifo.bmp"});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr, "fifo.bmp: Cannot open fifo.bmp: not a regular file\n");

    // One file under two names is converted once.
    r = RunConverter(dir, {"a.bmp", "b.bmp", "-o", "."});
    EXPECT_EQ(r.nStatus, 0);
    EXPECT_EQ(r.strOut, "a.bmp -> ./a.vqt\n");

    // Escapes reach the terminal as text; every line starts with its input.
    r = RunConverter(dir, {strEscape});
    EXPECT_EQ(r.nStatus, 1);
    EXPECT_EQ(r.strErr.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.strErr.find('\x07'), std::string::npos);
    EXPECT_EQ(r.strErr.rfind("e\\x1b[31mred\\x07.bmp: ", 0), 0u) << r.strErr;
    EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << "one line";

    // A 250-byte output name saves.
    r = RunConverter(dir, {"-q", strLong + ".bmp"});
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(fs::exists(dir.File(strLong + ".vqt")));
    EXPECT_FALSE(HasLeftovers(dir.Path()));
}

TEST(ConvertSurroundings, ProgressOnATerminalOnly) {
    CTempDir dir;
    const std::vector<std::string> inputs = Pictures(dir, "in", 3, 16);
    fs::create_directory(dir.Path() / "out");
    // Standard error on a pseudo-terminal.
    const int fdMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(fdMaster, 0);
    ASSERT_EQ(::grantpt(fdMaster), 0);
    ASSERT_EQ(::unlockpt(fdMaster), 0);
    const std::string strSlave = ::ptsname(fdMaster);
    std::string strTerminal;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fdMaster, buffer, sizeof buffer)) > 0;)
            strTerminal.append(buffer, size_t(n));
    });
    RUN r = RunConverter(dir, With({"-j", "1", "-o", "out", "missing.bmp"}, inputs), [&] {
        const int fd = ::open(strSlave.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(fd, 2);
        ::close(fd);
    });
    // The reader ends when the last holder of the terminal, the child, is gone.
    ::close(fdMaster);
    reader.join();
    EXPECT_EQ(r.nStatus, 1);
    for (const char* pszStep : {"[1/4] missing.bmp", "[2/4] in/p0.bmp", "[4/4] in/p2.bmp"}) {
        EXPECT_NE(strTerminal.find(pszStep), std::string::npos) << pszStep << " in " << strTerminal;
    }
    EXPECT_NE(strTerminal.find("missing.bmp: Cannot open missing.bmp"), std::string::npos);
    const std::string strClear = "\r\x1b[K";
    EXPECT_EQ(strTerminal.substr(strTerminal.size() - strClear.size()), strClear)
        << "the progress line is cleared at the end";

    // Not a terminal: only the lines themselves.
    r = RunConverter(dir, With({"-j", "1", "-o", "out", "missing.bmp"}, inputs));
    EXPECT_EQ(r.strErr, "missing.bmp: Cannot open missing.bmp: No such file or directory\n");
}
