// The application's own Mipmap Compress, as a user runs it: the command on
// the active window of a 1024 x 1024 24-bit photograph, at each quality of
// the Compress menu, from the command to the finished texture document in
// its new window with its figures in the status bar, under the offscreen
// platform. The photograph is $PELMOR_BENCH_PICTURES/Dune.bmp when that is
// set, else a procedural photo-like picture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/pelmordoc.h"
#include "platform/qt/frames.h"
#include "resources/resource.h"
#include "shell/pelmorapp.h"
#include "support/pictures.h"

namespace fs = std::filesystem;

namespace {

// Times one menu command inside a running application object. main sets up Qt, then the benchmark
// starts CPelmorApp in a scratch folder, opens the picture that PhotographPath finds or writes,
// and compresses it once per iteration. The source's frame is kept, so that it can be made active
// again after the last texture was closed. The clock is read by hand around the command and the
// event processing after it, which leaves activation and closing out of the figure.
std::string PhotographPath(const fs::path& folder) {
    const char* pszPictures = std::getenv("PELMOR_BENCH_PICTURES");
    std::error_code ec;
    if (pszPictures && fs::exists(fs::path(pszPictures) / "Dune.bmp", ec))
        return (fs::path(pszPictures) / "Dune.bmp").string();
    const std::string strPath = (folder / "photo.bmp").string();
    const std::vector<uint32_t> photo = MakePhoto(1024, 1024, 1996);
    std::vector<uint8_t> b;
    const auto put = [&](uint32_t v, int nBytes) {
        for (int i = 0; i < nBytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    put(0x4D42, 2);
    // 54 bytes of headers and 1024 * 1024 * 3 of pixels, 3145782 in all. A row takes 3072 bytes, a
    // multiple of 4, so the format asks for no row padding.
    put(54 + 1024 * 1024 * 3, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(1024, 4);
    put(1024, 4);
    put(1, 2);
    put(24, 2);
    for (int i = 0; i < 6; ++i) put(0, 4);
    // Low byte first, so 0x00RRGGBB goes out as blue, green, red, the order of a 24-bit BMP.
    for (uint32_t p : photo) put(p, 3);
    if (FILE* f = std::fopen(strPath.c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return strPath;
}

void BM_AppMipmapCompress(benchmark::State& state) {
    std::error_code ec;
    const fs::path folder =
        fs::temp_directory_path() / ("pelmor-app-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Set before the application object exists, so that a lookup of the XDG config home finds the
    // scratch folder and not the user's own settings.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder / "config").string()));
    {
        auto pApp = std::make_unique<CPelmorApp>();
        CScriptedUi script;
        pApp->m_ui.SetScript(&script);
        if (!pApp->InitInstance()) {
            state.SkipWithError("the application did not start");
            return;
        }
        pApp->m_pMainWnd->show();
        QApplication::processEvents();
        CDocument* pSource = pApp->OpenDocumentFile(PhotographPath(folder).c_str());
        QApplication::processEvents();
        if (!pSource) {
            state.SkipWithError("the photograph did not open");
            return;
        }
        CMDIChildWnd* pSourceFrame = pApp->m_pMainWnd->MDIGetActive();
        // The quality commands count as consecutive ids: argument 0 gives ID_QUALITY_DEFAULT
        // itself, 2 the id two above it.
        pApp->m_pMainWnd->ExecuteCommand(ID_QUALITY_DEFAULT + UINT(state.range(0)));
        for (auto _ : state) {
            pApp->m_pMainWnd->MDIActivate(pSourceFrame);
            QApplication::processEvents();
            const auto start = std::chrono::steady_clock::now();
            pApp->m_pMainWnd->ExecuteCommand(ID_MIPMAP_COMPRESS);
            // Inside the timed span, so that the work the command left in the event queue counts
            // too.
            QApplication::processEvents();
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // The texture goes again, unsaved.
            CDocument* pTexture = pApp->m_pMainWnd->MDIGetActive()->GetActiveDocument();
            // With the source still in front no new window came up, and going on would close the
            // source itself.
            if (pTexture == pSource) {
                state.SkipWithError("no texture was made");
                break;
            }
            pTexture->SetModifiedFlag(FALSE);
            pApp->GetDocTemplate()->CloseDocument(pTexture);
            QApplication::processEvents();
        }
        pApp->CloseAllDocuments();
    }
    QApplication::processEvents();
    fs::remove_all(folder, ec);
}
// Qualities 0, 1 and 2, each run nine times with one iteration, so every sample starts the
// application afresh.
BENCHMARK(BM_AppMipmapCompress)
    ->ArgName("quality")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Only a default: a platform already named in the environment wins. It has to be set before
    // QApplication is built, which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
