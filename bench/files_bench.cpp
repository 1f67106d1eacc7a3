// Reading and writing 1024 x 1024 pictures: a 24-bit BMP opened, a texture
// file saved and opened, a 24-bit BMP of a texture saved. Bytes per second
// count the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/ui.h"

namespace {

// Measures how CPelmorDoc opens and saves files, without a window. Each benchmark installs a
// CScriptedUi for its own length and puts the previous service back at the end. Bitmap24Path
// writes a BMP once for the opening case, while MakeTexture fills a texture document in memory for
// the other three. The opening loops build a new document per iteration; the saving loops write
// one document over the same file again and again.
constexpr int SIDE = 1024;

// A plain array, so it is still there when the exit handler removes the folder.
char s_szScratch[] = "/tmp/pelmor-bench-XXXXXX";

// Runs at exit, where an escaping exception would end the process, hence the overload that reports
// through an error code.
void RemoveScratch() {
    std::error_code ec;
    std::filesystem::remove_all(s_szScratch, ec);
}

std::string ScratchDir() {
    // The initializer runs once, which mkdtemp needs: it overwrites the X's in place, so a second
    // call would find no template. The handler is registered only after success, so the /tmp
    // fallback is never deleted.
    static const bool s_bMade = [] {
        if (!::mkdtemp(s_szScratch)) return false;
        std::atexit(RemoveScratch);
        return true;
    }();
    return s_bMade ? s_szScratch : "/tmp";
}

// Appends the low nBytes bytes of v, lowest first: 0x4D42 with 2 becomes 0x42, 0x4D, the letters
// BM.
void Put(std::vector<BYTE>& b, DWORD v, int nBytes) {
    for (int i = 0; i < nBytes; ++i) b.push_back(BYTE(v >> (8 * i)));
}

std::string Bitmap24Path() {
    static const std::string path = [] {
        std::vector<BYTE> b;
        // 3145728 bytes. This leaves out row padding, which holds only while SIDE * 3 is a
        // multiple of 4.
        const DWORD nPixelBytes = SIDE * SIDE * 3;
        Put(b, 0x4D42, 2);
        Put(b, 54 + nPixelBytes, 4);
        Put(b, 0, 4);
        Put(b, 54, 4);
        Put(b, 40, 4);
        Put(b, SIDE, 4);
        Put(b, SIDE, 4);
        Put(b, 1, 2);
        Put(b, 24, 2);
        for (int i = 0; i < 6; ++i) Put(b, 0, 4);
        // The top byte of a wrapping 32-bit product, which gives scattered but repeatable pixels:
        // i = 1 gives 158, i = 2 gives 60.
        for (DWORD i = 0; i < nPixelBytes; ++i) b.push_back(BYTE(i * 2654435761u >> 24));
        const std::string out = ScratchDir() + "/bench24.bmp";
        FILE* f = std::fopen(out.c_str(), "wb");
        if (f) {
            std::fwrite(b.data(), 1, b.size(), f);
            std::fclose(f);
        }
        return out;
    }();
    return path;
}

void MakeTexture(CPelmorDoc& doc) {
    doc.m_nDocKind = DOC_TEXTURE;
    std::memcpy(doc.m_header.magic, "0tqv", 4);
    doc.m_header.width = SIDE;
    doc.m_header.height = SIDE;
    for (int k = 0; k < 256; ++k) {
        // Wraps at 16 bits: k = 255, t = 3 makes 64005 + 36867 = 100872, stored as 35336.
        for (int t = 0; t < 4; ++t) doc.m_codebook[k][t] = WORD(k * 251 + t * 0x3001);
    }
    // One index for each 2 x 2 block of pixels: 512 * 512 = 262144.
    const size_t nBlocks = size_t(SIDE / 2) * (SIDE / 2);
    doc.m_pIndexMap = new BYTE[nBlocks];
    for (size_t i = 0; i < nBlocks; ++i) doc.m_pIndexMap[i] = BYTE(i * 40503u >> 8);
    // Comes last, as the header, codebook and index map must be filled before they can be decoded.
    doc.DecodeTexture();
}

long FileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

void BM_OpenBitmap24(benchmark::State& state) {
    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    const std::string path = Bitmap24Path();
    for (auto _ : state) {
        // Made inside the loop, so building and destroying the document are part of the measured
        // time.
        CPelmorDoc doc;
        if (!doc.OnOpenDocument(path.c_str())) state.SkipWithError("open failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    AfxSetUi(pOld);
}
// Wall clock, so that waiting for the disk counts, which the thread's processor time would miss.
BENCHMARK(BM_OpenBitmap24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveTexture(benchmark::State& state) {
    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    CPelmorDoc doc;
    MakeTexture(doc);
    const std::string path = ScratchDir() + "/bench.vqt";
    CSaveChoices choices(FALSE, FALSE);
    for (auto _ : state) {
        if (!doc.OnSaveDocument(path.c_str())) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    AfxSetUi(pOld);
}
BENCHMARK(BM_SaveTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenTexture(benchmark::State& state) {
    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    const std::string path = ScratchDir() + "/bench-open.vqt";
    {
        // The inner block ends this document before the loop, so only the file is left for the
        // timed part.
        CPelmorDoc doc;
        MakeTexture(doc);
        CSaveChoices choices(FALSE, FALSE);
        doc.OnSaveDocument(path.c_str());
    }
    for (auto _ : state) {
        CPelmorDoc doc;
        if (!doc.OnOpenDocument(path.c_str())) state.SkipWithError("open failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    AfxSetUi(pOld);
}
BENCHMARK(BM_OpenTexture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveBitmap24(benchmark::State& state) {
    CScriptedUi ui;
    CUiService* pOld = AfxSetUi(&ui);
    CPelmorDoc doc;
    MakeTexture(doc);
    const std::string path = ScratchDir() + "/bench-out.bmp";
    CSaveChoices choices(TRUE, TRUE);
    for (auto _ : state) {
        if (!doc.OnSaveDocument(path.c_str())) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
    AfxSetUi(pOld);
}
BENCHMARK(BM_SaveBitmap24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
