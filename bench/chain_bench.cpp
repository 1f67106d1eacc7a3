// What the chain's options cost in process: the resize of a picture of
// any size, and the filtered levels of a 1024 x 1024 chain beside the box.
#include <benchmark/benchmark.h>

#include <vector>

#include "compress/chain.h"
#include "compress/reduce.h"
#include "support/pictures.h"
#include "vq/pixelformat.h"

namespace {

std::vector<BYTE> PictureOf(int nFormat, UINT w, UINT h) {
    const std::vector<uint32_t> photo = MakePhoto(w, h, 1996);
    std::vector<BYTE> picture(photo.size() * (nFormat == PF_RGB888 ? 4 : 2));
    ConvertPixels(PF_RGB888, photo.data(), photo.size(), nFormat, picture.data());
    if (nFormat == PF_RGB1555) {
        // A third transparent.
        for (std::size_t i = 0; i < photo.size(); ++i) {
            if (i % w < w / 3) picture[2 * i + 1] &= 0x7F;
        }
    }
    return picture;
}

// 1600 x 1200 to 1024 x 1024.
void BM_ResizePixels(benchmark::State& state) {
    const int nFormat = int(state.range(0));
    const std::vector<BYTE> in = PictureOf(nFormat, 1600, 1200);
    std::vector<BYTE> out(1024 * 1024 * (nFormat == PF_RGB888 ? 4 : 2));
    for (auto _ : state) {
        ResizePixels(nFormat, in.data(), 1600, 1200, out.data(), 1024, 1024);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1600 * 1200);
}
BENCHMARK(BM_ResizePixels)
    ->ArgNames({"fmt"})
    ->Arg(PF_RGB888)
    ->Arg(PF_RGB1555)
    ->Unit(benchmark::kMillisecond);

// Levels 1 to 9 of a 1024 x 1024 chain.
void BM_ChainLevels(benchmark::State& state) {
    const int nFormat = int(state.range(0));
    CHAINOPTIONS options;
    options.nFilter = int(state.range(1));
    const std::vector<BYTE> picture = PictureOf(nFormat, 1024, 1024);
    for (auto _ : state) {
        // The box too, made as the filters are (MakeChainLevels); the
        // default path makes its levels beside the cutting of level 0.
        options.levels.clear();
        benchmark::DoNotOptimize(
            MakeChainLevels(options, nFormat, 1024, 1024, picture.data(), 10).size());
    }
}
BENCHMARK(BM_ChainLevels)
    ->ArgNames({"fmt", "filter"})
    ->Args({PF_RGB888, MIPFILTER_BOX})
    ->Args({PF_RGB888, MIPFILTER_LINEAR})
    ->Args({PF_RGB888, MIPFILTER_CUBIC})
    ->Args({PF_RGB888, MIPFILTER_KAISER})
    ->Args({PF_RGB1555, MIPFILTER_LINEAR})
    ->Args({PF_RGB1555, MIPFILTER_CUBIC})
    ->Args({PF_RGB1555, MIPFILTER_KAISER})
    ->Unit(benchmark::kMillisecond);

}  // namespace
