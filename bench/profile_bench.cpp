// A settings file of 80,000 sections, about a megabyte: loading it (the
// application's start), and loading it with the exit's save of a changed
// recent-file list (a whole run).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/profile.h"

namespace {

char s_szScratch[] = "/tmp/pelmor-profile-bench-XXXXXX";

void RemoveScratch() {
    std::error_code ec;
    std::filesystem::remove_all(s_szScratch, ec);
}

// The file, written once per run.
const std::string& LargeProfile() {
    static const std::string s_strPath = [] {
        if (!::mkdtemp(s_szScratch)) return std::string("/tmp/pelmor-profile-bench.ini");
        std::atexit(RemoveScratch);
        return std::string(s_szScratch) + "/pelmor.ini";
    }();
    static const bool s_bWritten = [] {
        std::string strText;
        for (int i = 0; i < 80000; ++i) {
            strText += "[S" + std::to_string(i) + "]\nk=1\n";
        }
        strText += "[Recent File List]\nFile1=/pictures/a.bmp\n";
        FILE* pFile = std::fopen(s_strPath.c_str(), "wb");
        if (!pFile) return false;
        std::fwrite(strText.data(), 1, strText.size(), pFile);
        return std::fclose(pFile) == 0;
    }();
    (void)s_bWritten;
    return s_strPath;
}

void BM_ProfileLoad(benchmark::State& state) {
    const std::string& strPath = LargeProfile();
    for (auto _ : state) {
        CProfile profile;
        benchmark::DoNotOptimize(profile.Load(strPath.c_str()));
    }
}
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start and exit of the application: load, a new recent file, save.
void BM_ProfileLoadAndSave(benchmark::State& state) {
    const std::string& strPath = LargeProfile();
    int n = 0;
    for (auto _ : state) {
        CProfile profile;
        profile.Load(strPath.c_str());
        CRecentFileList list("Recent File List", "File%d", 4, 30);
        list.ReadList(profile);
        list.Add(("/pictures/" + std::to_string(++n % 8) + ".bmp").c_str());
        list.WriteList(profile);
        if (!profile.Save(strPath.c_str())) state.SkipWithError(profile.GetError().c_str());
    }
}
BENCHMARK(BM_ProfileLoadAndSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
