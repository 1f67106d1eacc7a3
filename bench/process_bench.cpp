// What a user gets: the built pelmor-convert run as a whole process on a
// 1024 x 1024 24-bit photograph in /dev/shm, as the command line runs it.
// Each run is timed from spawn to exit; the child's own page faults and
// peak resident memory come from wait4. Repetitions give the median.
//
// The photograph is $PELMOR_BENCH_PICTURES/Dune.bmp when that is set
// (scripts/bench-quality.sh makes it), else a procedural photo-like picture.
//
// BM_Read: the same photograph as each kind of picture, one core.
// BM_Tree: a game's tree of 200 textures converted by one process against
// one process per file under make -j2, in files per second.
// BM_Small2000: 2,000 small textures made by libpelmor's calls in this
// process against 2,000 pelmor-convert processes, one after another on one
// core; the time per texture is the counter per_texture_us.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <spng.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pelmor.h"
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

// Rows of whole words: nWidth * 3 a multiple of 4.
void WriteBmp24(const std::string& strPath, const std::vector<uint32_t>& photo, uint32_t nSide,
                uint32_t nHeight = 0) {
    std::vector<uint8_t> b;
    const auto put = [&](uint32_t v, int nBytes) {
        for (int i = 0; i < nBytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    if (nHeight == 0) nHeight = nSide;
    const uint32_t nPixelBytes = nSide * nHeight * 3;
    put(0x4D42, 2);
    put(54 + nPixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(nSide, 4);
    put(nHeight, 4);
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

// An 8-bit RGBA PNG (RGB when opaque), as an art tool writes one.
void WritePng(const std::string& strPath, const std::vector<uint8_t>& rgba, uint32_t nSide,
              bool bAlpha) {
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        pixels.insert(pixels.end(), rgba.begin() + long(i),
                      rgba.begin() + long(i) + (bAlpha ? 4 : 3));
    }
    spng_ctx* pCtx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(pCtx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = ihdr.height = nSide;
    ihdr.bit_depth = 8;
    ihdr.color_type = bAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(pCtx, &ihdr);
    int nError =
        spng_encode_image(pCtx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t nBytes = 0;
    void* pPng = nError ? nullptr : spng_get_png_buffer(pCtx, &nBytes, &nError);
    if (FILE* f = pPng ? std::fopen(strPath.c_str(), "wb") : nullptr) {
        std::fwrite(pPng, 1, nBytes, f);
        std::fclose(f);
    }
    std::free(pPng);
    spng_ctx_free(pCtx);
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

// Spawns, times and reaps one run of strProgram; in the spawner process.
CHILDRUN SpawnAndWait(const std::string& strProgram, const std::vector<std::string>& args) {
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
    CHILDRUN Run(const std::string& strProgram, const std::vector<std::string>& args) {
        CHILDRUN run = {0, 0, 0, -1};
        if (m_fdTo < 0) return SpawnAndWait(strProgram, args);
        // The program goes first, as the first of the strings.
        const uint32_t nArgs = uint32_t(args.size() + 1);
        bool bOk = WriteAll(m_fdTo, &nArgs, sizeof nArgs);
        std::vector<std::string> strings{strProgram};
        strings.insert(strings.end(), args.begin(), args.end());
        for (const std::string& a : strings) {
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
            if (args.empty()) return;
            const std::string strProgram = args.front();
            args.erase(args.begin());
            const CHILDRUN run = SpawnAndWait(strProgram, args);
            if (!WriteAll(fdOut, &run, sizeof run)) return;
        }
    }
    int m_fdTo = -1;
    int m_fdFrom = -1;
};

// Made while the bench process is still small, before main.
CSpawner g_spawner;

CHILDRUN RunConverter(const std::vector<std::string>& args) {
    return g_spawner.Run(ConverterPath(), args);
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
// A photograph of 1600 x 1200, resized to 1024 x 1024 and compressed with its chain.
void BM_ConvertResized(benchmark::State& state) {
    const std::string strInput = ScratchDir() + "/photo1600x1200.bmp";
    if (!fs::exists(strInput)) WriteBmp24(strInput, MakePhoto(1600, 1200, 1996), 1600, 1200);
    const std::string strOutput = ScratchDir() + "/out.vqt";
    for (auto _ : state)
        Report(state, RunConverter({"-q", "-j", "1", "-m", "--resize", "nearest", "-o", strOutput,
                                    strInput}));
}

// The photograph in another kind of file, made once (ImageMagick makes
// the JPEG, WebP, GIF and 8-bit BMP; empty when it is not installed).
std::string PhotographAs(const std::string& strKind) {
    const std::string strBmp = Photographs(1)[0];
    const std::string strPath = ScratchDir() + "/photo." + strKind;
    std::error_code ec;
    if (fs::exists(strPath, ec)) return strPath;
    if (strKind == "png") {
        FILE* f = std::fopen(strBmp.c_str(), "rb");
        std::vector<uint8_t> bmp(54 + 1024 * 1024 * 3);
        const bool bRead = f && std::fread(bmp.data(), 1, bmp.size(), f) == bmp.size();
        if (f) std::fclose(f);
        if (!bRead) return "";
        std::vector<uint8_t> rgba;
        for (int y = 1023; y >= 0; --y) {
            for (int x = 0; x < 1024; ++x) {
                const uint8_t* p = bmp.data() + 54 + (size_t(y) * 1024 + size_t(x)) * 3;
                rgba.insert(rgba.end(), {p[2], p[1], p[0], 255});
            }
        }
        WritePng(strPath, rgba, 1024, false);
        return strPath;
    }
    const std::string strOptions = strKind == "gif" ? "-colors 256 "
                                   : strKind == "rle.bmp"
                                       ? "-colors 256 -type Palette -compress RLE BMP3:"
                                       : "";
    const std::string strCommand =
        "/usr/bin/convert '" + strBmp + "' " + strOptions + "'" + strPath + "' >/dev/null 2>&1";
    if (::access("/usr/bin/convert", X_OK) != 0 || std::system(strCommand.c_str()) != 0) return "";
    return strPath;
}

// The photograph compressed from a file of each kind on one core at the
// default quality: what reading each kind costs beside the same pixels'
// 24-bit BMP.
void BM_Read(benchmark::State& state, std::string strKind) {
    const std::string strInput = strKind == "bmp" ? Photographs(1)[0] : PhotographAs(strKind);
    if (strInput.empty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    const std::string strOutput = ScratchDir() + "/read.vqt";
    for (auto _ : state)
        Report(state, RunConverter({"-q", "-j", "1", "--threads", "1", "-o", strOutput, strInput}));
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
// A game's tree of textures, made once: 200 pictures in 8 folders, sides
// 16 to 1024 (most of them small), 24-bit BMPs and PNGs, 42 of the PNGs
// with soft alpha; and a Makefile that converts each with a process of its
// own, as a build does. The folder holding src/, out/ and the Makefile.
std::string TextureTree() {
    static const std::string s_root = [] {
        const std::string strRoot = ScratchDir() + "/tree";
        const int sides[] = {16, 32, 64, 128, 256, 512, 1024};
        const int counts[] = {30, 40, 40, 40, 30, 14, 6};
        std::string strTargets, strRules;
        int n = 0, nSoft = 0;
        for (int k = 0; k < 7; ++k) {
            for (int i = 0; i < counts[k]; ++i, ++n) {
                const uint32_t nSide = uint32_t(sides[k]);
                // Built up with +=: GCC 12 warns falsely on "literal" + string.
                std::string strFolder = "f";
                strFolder += std::to_string(n % 8);
                const bool bPng = n % 3 != 0;
                const bool bSoft = bPng && nSoft < 42 && n % 3 == 1 && n % 9 != 1;
                nSoft += bSoft;
                std::string strName = strFolder;
                strName += "/t";
                strName += std::to_string(n);
                std::string strSource = "src/";
                strSource += strName;
                strSource += bPng ? ".png" : ".bmp";
                fs::create_directories(strRoot + "/src/" + strFolder);
                const std::vector<uint32_t> photo = MakePhoto(nSide, nSide, uint32_t(n));
                if (!bPng) {
                    WriteBmp24(strRoot + "/" + strSource, photo, nSide);
                } else {
                    std::vector<uint8_t> rgba;
                    for (size_t p = 0; p < photo.size(); ++p) {
                        const uint32_t x = uint32_t(p % nSide);
                        rgba.insert(rgba.end(), {uint8_t(photo[p] >> 16), uint8_t(photo[p] >> 8),
                                                 uint8_t(photo[p]),
                                                 uint8_t(bSoft ? x * 255 / (nSide - 1) : 255)});
                    }
                    WritePng(strRoot + "/" + strSource, rgba, nSide, bSoft);
                }
                strTargets += " out/";
                strTargets += strName;
                strTargets += ".vqt";
                for (const std::string& strPart :
                     {std::string("out/"), strName, std::string(".vqt: "), strSource,
                      std::string(" | out/"), strFolder, std::string("\n\t'"), ConverterPath(),
                      std::string("' -q -m -o $@ $<\n")})
                    strRules += strPart;
            }
        }
        std::string strMakefile = "all:";
        strMakefile += strTargets;
        strMakefile += "\n";
        for (int f = 0; f < 8; ++f) {
            strMakefile += "out/f";
            strMakefile += std::to_string(f);
            strMakefile += ":\n\tmkdir -p $@\n";
        }
        strMakefile += strRules;
        FILE* pFile = std::fopen((strRoot + "/Makefile").c_str(), "w");
        if (pFile) {
            std::fputs(strMakefile.c_str(), pFile);
            std::fclose(pFile);
        }
        return strRoot;
    }();
    return s_root;
}

constexpr int TREE_FILES = 200;

// The tree in one process (-r, a file per core at once) or one process per
// file under make -j2; files per second, from a tree with no outputs yet.
void BM_Tree(benchmark::State& state, bool bMake) {
    const std::string strRoot = TextureTree();
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(strRoot + "/out", ec);
        const CHILDRUN run =
            bMake ? g_spawner.Run("/usr/bin/make", {"-s", "-j2", "-C", strRoot})
                  : RunConverter({"-q", "-m", "-r", "-o", strRoot + "/out", strRoot + "/src"});
        Report(state, run);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TREE_FILES);
}

constexpr int SMALL_TEXTURES = 2000;

// 2,000 different 32 x 32 pictures, as a game's icons and tiles are.
const std::vector<std::string>& SmallPictures() {
    static const std::vector<std::string> s_pictures = [] {
        std::vector<std::string> pictures;
        const std::string strFolder = ScratchDir() + "/small";
        fs::create_directories(strFolder);
        for (int i = 0; i < SMALL_TEXTURES; ++i) {
            pictures.push_back(strFolder + "/p" + std::to_string(i) + ".bmp");
            WriteBmp24(pictures.back(), MakePhoto(32, 32, uint32_t(7000 + i)), 32);
        }
        return pictures;
    }();
    return s_pictures;
}

// What the converter does for each, in the library's calls: read the
// picture, make the texture with its mip chain, write its file.
bool CompressWithLibrary(const std::string& strInput, const std::string& strOutput) {
    pelmor_options options;
    pelmor_options_init(&options);
    options.mipmap = 1;
    options.threads = 1;
    pelmor_picture* pPicture = nullptr;
    if (pelmor_read_file(strInput.c_str(), &options, &pPicture) != PELMOR_OK) return false;
    pelmor_image image;
    pelmor_picture_image(pPicture, &image);
    void* pBytes = nullptr;
    size_t nBytes = 0;
    const bool bMade = pelmor_compress_vqt(&image, &options, &pBytes, &nBytes) == PELMOR_OK;
    pelmor_picture_free(pPicture);
    FILE* f = bMade ? std::fopen(strOutput.c_str(), "wb") : nullptr;
    const bool bWritten = f && std::fwrite(pBytes, 1, nBytes, f) == nBytes;
    const bool bClosed = f && std::fclose(f) == 0;
    pelmor_free(pBytes);
    return bWritten && bClosed;
}

void BM_Small2000(benchmark::State& state, bool bProcesses) {
    const std::vector<std::string>& pictures = SmallPictures();
    const std::string strOutput = ScratchDir() + "/small.vqt";
    for (auto _ : state) {
        bool bOk = true;
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& strInput : pictures) {
            bOk = bOk && (bProcesses ? RunConverter({"-q", "-j", "1", "--threads", "1", "-m", "-o",
                                                     strOutput, strInput})
                                               .nStatus == 0
                                     : CompressWithLibrary(strInput, strOutput));
        }
        const double dSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!bOk) state.SkipWithError("a texture failed");
        state.SetIterationTime(dSeconds);
        state.counters["per_texture_us"] = dSeconds * 1e6 / SMALL_TEXTURES;
    }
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
        {"BM_Convert/mip_filter_linear", {"-q", "--mip-filter", "linear"}},
        {"BM_Convert/mip_filter_cubic", {"-q", "--mip-filter", "cubic"}},
        {"BM_Convert/mip_filter_kaiser", {"-q", "--mip-filter", "kaiser"}},
        {"BM_Convert/level_weight_equal", {"-q", "--level-weight", "equal"}},
        {"BM_Convert/exact_levels_3", {"-q", "--exact-levels", "3"}},
        {"BM_Convert/best_level_weight_equal",
         {"-q", "--quality", "best", "--level-weight", "equal"}},
        {"BM_Convert/max_level_weight_equal",
         {"-q", "--quality", "max", "--level-weight", "equal"}},
    };
    for (const auto& [pszName, extra] : cases)
        WholeRuns(benchmark::RegisterBenchmark(pszName, BM_Convert, extra), 9);
    WholeRuns(benchmark::RegisterBenchmark("BM_ConvertResized", BM_ConvertResized), 9);
    for (const char* pszKind : {"bmp", "png", "jpg", "webp", "gif", "tga", "rle.bmp"})
        WholeRuns(benchmark::RegisterBenchmark((std::string("BM_Read/") + pszKind).c_str(), BM_Read,
                                               std::string(pszKind)),
                  9);
    WholeRuns(benchmark::RegisterBenchmark("BM_Batch", BM_Batch)->Arg(1)->Arg(2), 5);
    WholeRuns(benchmark::RegisterBenchmark("BM_Tree/one_process", BM_Tree, false), 5);
    WholeRuns(benchmark::RegisterBenchmark("BM_Tree/make_j2_process_per_file", BM_Tree, true), 5);
    WholeRuns(benchmark::RegisterBenchmark("BM_Small2000/library_calls", BM_Small2000, false), 5);
    WholeRuns(benchmark::RegisterBenchmark("BM_Small2000/converter_processes", BM_Small2000, true),
              5);
    return true;
}();

}  // namespace
