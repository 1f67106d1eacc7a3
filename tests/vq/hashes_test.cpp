// The bytes of every quality on a table of pictures, as hashes that every
// build must give alike: x86-64 at its widest SIMD, the plain C++ build,
// and arm64 (NEON, under qemu-user in the test command). A change to the
// design or the refinement that changes their output changes these on
// purpose; anything else that does is a fault.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "support/pictures.h"
#include "vq/refine.h"
#include "vq/vq.h"

namespace {

// FNV-1a of every level's index map, then the packed codebook.
std::uint64_t TextureHash(const CVQCompressor& vq) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    auto add = [&hash](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            hash = (hash ^ static_cast<const BYTE*>(p)[i]) * 0x100000001B3ull;
    };
    for (UINT l = 0; l < vq.GetLevelCount(); ++l) {
        std::vector<BYTE> map(vq.GetLevel(l)->m_nBlocks);
        vq.GetIndexMap(l, map.data());
        add(map.data(), map.size());
    }
    WORD codebook[1024];
    vq.GetCodebook565(codebook);
    add(codebook, sizeof codebook);
    return hash;
}

struct HASHROW {
    const char* name;
    int nFormat;
    UINT nWidth, nHeight;
    std::uint32_t seed;
    bool bNoise;  // noise rather than a photo-like picture
    bool bChain;
    std::uint64_t hashes[3];  // default, best, max
};

// Large enough for the helper threads' slices; 1555 with transparent
// blocks; a single level and chains; noise, where ties are common.
const HASHROW g_rows[] = {
    {"photo 565 chain 64x64",
     PF_RGB565,
     64,
     64,
     31,
     false,
     true,
     {0xB03C1FDB3350B8EFull, 0x378FB167703D507Full, 0xAC4C35DB5C060B9Full}},
    {"photo 888 chain 256x256",
     PF_RGB888,
     256,
     256,
     32,
     false,
     true,
     {0x1E3D21BF54F31C49ull, 0x8E35ECA870399D22ull, 0x46D4ADC21BDDEE06ull}},
    {"photo 1555 chain 128x128",
     PF_RGB1555,
     128,
     128,
     33,
     false,
     true,
     {0x165551666604C52Eull, 0xB33C5AE9DA3DA17Aull, 0x536A1000FA9AA326ull}},
    {"noise 888 64x64",
     PF_RGB888,
     64,
     64,
     34,
     true,
     false,
     {0x72FD62501F17FB8Aull, 0x0C970053ACF7FC22ull, 0xBC4A28AE7E9F6BD6ull}},
    {"photo 565 chain 512x128",
     PF_RGB565,
     512,
     128,
     35,
     false,
     true,
     {0x04FE3A039CA38498ull, 0xA2D473B50E45532Eull, 0x17BDD31DCFE84D37ull}},
};

TEST(SameBytesEverywhere, EveryQualityOnEveryPicture) {
    std::string table;  // the hashes as found, to paste into g_rows when meant to change
    bool bAllSame = true;
    for (const HASHROW& row : g_rows) {
        const std::vector<uint32_t> pixels = row.bNoise
                                                 ? MakeNoise(row.nWidth, row.nHeight, row.seed)
                                                 : MakePhoto(row.nWidth, row.nHeight, row.seed);
        const std::vector<uint16_t> p16 = row.nFormat == PF_RGB565 ? To565(pixels)
                                          : row.nFormat == PF_RGB1555
                                              ? To1555(pixels, row.nWidth, 7)
                                              : std::vector<uint16_t>();
        const void* pPixels = row.nFormat == PF_RGB888 ? static_cast<const void*>(pixels.data())
                                                       : static_cast<const void*>(p16.data());
        char line[160];
        std::snprintf(line, sizeof line, "%s:", row.name);
        table += line;
        for (UINT nQuality : {VQ_QUALITY_DEFAULT, VQ_QUALITY_BEST, VQ_QUALITY_MAX}) {
            CVQCompressor vq;
            PushLevels(vq, row.nFormat, row.nWidth, row.nHeight, pPixels,
                       row.bChain ? ChainLevels(row.nWidth, row.nHeight) : 1);
            DesignForQuality(vq, nQuality, row.nFormat);
            const std::uint64_t hash = TextureHash(vq);
            std::snprintf(line, sizeof line, " 0x%016" PRIX64 "ull", hash);
            table += line;
            if (hash != row.hashes[nQuality]) {
                bAllSame = false;
                ADD_FAILURE() << row.name << ", " << QualityKeyword(nQuality) << std::hex << ": 0x"
                              << hash << " where 0x" << row.hashes[nQuality] << " was made";
            }
        }
        table += "\n";
    }
    if (!bAllSame) std::printf("The hashes as this build makes them:\n%s", table.c_str());
}

}  // namespace
