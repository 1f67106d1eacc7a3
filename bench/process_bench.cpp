// What a user gets: the built pelmor-convert run as a whole process on a
// 1024 x 1024 24-bit photograph in /dev/shm, as the command line runs it.
// Each run is timed from spawn to exit; the child's own page faults and
// peak resident memory come from wait4. Repetitions give the median.
//
// The photograph is $PELMOR_BENCH_PICTURES/Dune.bmp when that is set
// (scripts/bench-quality.sh makes it), else a procedural photo-like picture.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pictures.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A plain array, so it is still there when the exit handler removes the folder.
char s_szScratch[] = "/dev/shm/pelmor-process-bench-XXXXXX";

void RemoveScratch() {
    std::error_code ec;
    fs::remove_all(s_szScratch, ec);
}

std::string ScratchDir() {
    static const std::string s_dir = [] {
        if (!::mkdtemp(s_szScratch)) {
            std::snprintf(s_szScratch, sizeof s_szScratch, "/tmp/pelmor-process-XXXXXX");
            if (!::mkdtemp(s_szScratch)) return std::string("/tmp");
        }
        std::atexit(RemoveScratch);
        return std::string(s_szScratch);
    }();
    return s_dir;
}

void WriteBmp24(const std::string& strPath, const std::vector<uint32_t>& photo, uint32_t nSide) {
    std::vector<uint8_t> b;
    const auto put = [&](uint32_t v, int nBytes) {
        for (int i = 0; i < nBytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    const uint32_t nPixelBytes = nSide * nSide * 3;
    put(0x4D42, 2);
    put(54 + nPixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(nSide, 4);
    put(nSide, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(nPixelBytes, 4);
    for (int i = 0; i < 4; ++i) put(0, 4);
    for (uint32_t p : photo) put(p, 3);  // blue, green, red
    FILE* f = std::fopen(strPath.c_str(), "wb");
    if (!f) return;
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// n copies of the photograph in the scratch folder (n = 1: the bench's one picture).
std::vector<std::string> Photographs(size_t n) {
    static std::vector<std::string> s_paths;
    while (s_paths.size() < n) {
        const std::string strPath =
            ScratchDir() + "/photo" + std::to_string(s_paths.size()) + ".bmp";
        const char* pszPictures = std::getenv("PELMOR_BENCH_PICTURES");
        std::error_code ec;
        if (pszPictures && fs::exists(fs::path(pszPictures) / "Dune.bmp", ec)) {
            fs::copy_file(fs::path(pszPictures) / "Dune.bmp", strPath,
                          fs::copy_options::overwrite_existing, ec);
        } else {
            WriteBmp24(strPath, MakePhoto(1024, 1024, 1996), 1024);
        }
        s_paths.push_back(strPath);
    }
    return {s_paths.begin(), s_paths.begin() + long(n)};
}

std::string ConverterPath() {
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / "pelmor-convert").string();
}

struct CHILDRUN {
    double dSeconds;
    long nMinorFaults;
    long nPeakKb;
    int nStatus;
};

// Spawns, times and reaps one run; in the spawner process.
CHILDRUN SpawnAndWait(const std::vector<std::string>& args) {
    const std::string strProgram = ConverterPath();
    std::vector<char*> argv{const_cast<char*>(strProgram.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    CHILDRUN run = {0, 0, 0, -1};
    if (posix_spawn(&pid, strProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int nRaw = 0;
        rusage usage = {};
        ::wait4(pid, &nRaw, 0, &usage);
        run.dSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.nMinorFaults = usage.ru_minflt;
        run.nPeakKb = usage.ru_maxrss;
        run.nStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

bool WriteAll(int fd, const void* p, size_t n) {
    for (const char* q = static_cast<const char*>(p); n > 0;) {
        const ssize_t k = ::write(fd, q, n);
        if (k <= 0) return false;
        q += k;
        n -= size_t(k);
    }
    return true;
}

bool ReadAll(int fd, void* p, size_t n) {
    for (char* q = static_cast<char*>(p); n > 0;) {
        const ssize_t k = ::read(fd, q, n);
        if (k <= 0) return false;
        q += k;
        n -= size_t(k);
    }
    return true;
}

// A child's peak resident memory counts its parent's at the exec that
// started it, so the runs are started by a small process forked before
// this one grew (pictures, tables): its own size is the floor of every
// figure. It takes command lines on one pipe and answers on another.
class CSpawner {
public:
    CSpawner() {
        int toSpawner[2], fromSpawner[2];
        if (::pipe(toSpawner) != 0 || ::pipe(fromSpawner) != 0) return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(toSpawner[1]);
            ::close(fromSpawner[0]);
            Serve(toSpawner[0], fromSpawner[1]);
            ::_exit(0);
        }
        ::close(toSpawner[0]);
        ::close(fromSpawner[1]);
        if (pid > 0) {
            m_fdTo = toSpawner[1];
            m_fdFrom = fromSpawner[0];
        }
    }
    CHILDRUN Run(const std::vector<std::string>& args) {
        CHILDRUN run = {0, 0, 0, -1};
        if (m_fdTo < 0) return SpawnAndWait(args);
        const uint32_t nArgs = uint32_t(args.size());
        bool bOk = WriteAll(m_fdTo, &nArgs, sizeof nArgs);
        for (const std::string& a : args) {
            const uint32_t nLength = uint32_t(a.size());
            bOk = bOk && WriteAll(m_fdTo, &nLength, sizeof nLength) &&
                  WriteAll(m_fdTo, a.data(), a.size());
        }
        if (!bOk || !ReadAll(m_fdFrom, &run, sizeof run)) run.nStatus = -1;
        return run;
    }

private:
    static void Serve(int fdIn, int fdOut) {
        for (uint32_t nArgs = 0; ReadAll(fdIn, &nArgs, sizeof nArgs);) {
            std::vector<std::string> args(nArgs);
            for (std::string& a : args) {
                uint32_t nLength = 0;
                if (!ReadAll(fdIn, &nLength, sizeof nLength)) return;
                a.resize(nLength);
                if (!ReadAll(fdIn, a.data(), nLength)) return;
            }
            const CHILDRUN run = SpawnAndWait(args);
            if (!WriteAll(fdOut, &run, sizeof run)) return;
        }
    }
    int m_fdTo = -1;
    int m_fdFrom = -1;
};

// Made while the bench process is still small, before main.
CSpawner g_spawner;

CHILDRUN RunConverter(const std::vector<std::string>& args) {
    return g_spawner.Run(args);
}

void Report(benchmark::State& state, const CHILDRUN& run) {
    if (run.nStatus != 0) state.SkipWithError("pelmor-convert failed");
    state.SetIterationTime(run.dSeconds);
    state.counters["page_faults"] = double(run.nMinorFaults);
    state.counters["peak_MB"] = double(run.nPeakKb) / 1024.0;
}

// One photograph with its mip chain, one job: the command line of a build
// pipeline converting one texture.
void BM_Convert(benchmark::State& state, std::vector<std::string> extra) {
    const std::string strInput = Photographs(1)[0];
    const std::string strOutput = ScratchDir() + "/out.vqt";
    std::vector<std::string> args = {"-j", "1", "-m", "-o", strOutput, strInput};
    args.insert(args.end(), extra.begin(), extra.end());
    for (auto _ : state) Report(state, RunConverter(args));
}
// 32 photographs in one run with the given number of jobs; files per second.
void BM_Batch(benchmark::State& state) {
    const std::vector<std::string> inputs = Photographs(32);
    const std::string strOut = ScratchDir() + "/batch";
    fs::create_directories(strOut);
    std::vector<std::string> args = {"-q", "-m",  "-j", std::to_string(state.range(0)),
                                     "-o", strOut};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (auto _ : state) Report(state, RunConverter(args));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(inputs.size()));
}
// Each case a whole run, repeated for its median.
benchmark::internal::Benchmark* WholeRuns(benchmark::internal::Benchmark* pBench,
                                          int nRepetitions) {
    return pBench->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(nRepetitions)
        ->ReportAggregatesOnly(true);
}

const bool g_bRegistered = [] {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"BM_Convert/default", {"-q"}},
        {"BM_Convert/stats", {"--stats"}},
        {"BM_Convert/best", {"-q", "--quality", "best"}},
        {"BM_Convert/max", {"-q", "--quality", "max"}},
    };
    for (const auto& [pszName, extra] : cases)
        WholeRuns(benchmark::RegisterBenchmark(pszName, BM_Convert, extra), 9);
    WholeRuns(benchmark::RegisterBenchmark("BM_Batch", BM_Batch)->Arg(1)->Arg(2), 5);
    return true;
}();

}  // namespace
