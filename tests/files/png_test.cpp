// PNG in and out. The reader is fed files from a small encoder of the
// test's own (every colour type, bit depth, interlacing and tRNS form) and
// must give the document the equivalent BMP gives; damaged files give one
// message. The writer's file must read back as the 24-bit bitmap's picture,
// here and in other programs.
#include "files/png.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "docops/operations.h"
#include "document/globals.h"
#include "files/pictures.h"
#include "filestest.h"
#include "support/pngfile.h"

namespace {

struct PNGKIND {
    const char* pszName;
    int nColourType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int nDepth;
    bool bInterlaced;
    Bytes trns;  // the tRNS chunk's data, if any
};

int Channels(int nColourType) {
    return nColourType == 2 ? 3 : nColourType == 4 ? 2 : nColourType == 6 ? 4 : 1;
}

// The sample of channel c at (x, y), top row 0, in the kind's depth: a
// pattern that tells rows, columns and channels apart at every depth.
uint32_t Sample(const PNGKIND& kind, uint32_t x, uint32_t y, int c) {
    const uint32_t nMax = (1u << kind.nDepth) - 1;
    if (kind.nColourType == 3) return (x * 3 + y * 5) % std::min(nMax + 1, 16u);
    if ((kind.nColourType == 4 && c == 1) || (kind.nColourType == 6 && c == 3)) {
        return (x + y) % 4 == 0 ? nMax / 3 : nMax;  // every fourth pixel see-through
    }
    return uint32_t(uint64_t(x * 37 + y * 11 + uint32_t(c) * 71) * 2654435761u % (nMax + 1));
}

// Up to 16 colours of 8 bits, as many as the depth can index.
Bytes Palette(int nDepth) {
    Bytes p;
    for (int i = 0; i < 16 && i < (1 << nDepth); ++i)
        p.insert(p.end(), {uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5)});
    return p;
}

Bytes EncodePng(const PNGKIND& kind, uint32_t nWidth, uint32_t nHeight) {
    // Adam7: each pass is every dx-th column from x0 and every dy-th row from y0.
    struct PASS {
        uint32_t x0, y0, dx, dy;
    };
    const std::vector<PASS> passes =
        kind.bInterlaced ? std::vector<PASS>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                         : std::vector<PASS>{{0, 0, 1, 1}};
    Bytes raw;
    for (const PASS& pass : passes) {
        if (pass.x0 >= nWidth || pass.y0 >= nHeight) continue;
        for (uint32_t y = pass.y0; y < nHeight; y += pass.dy) {
            raw.push_back(0);  // filter: none
            uint32_t nBits = 0, nAcc = 0;
            for (uint32_t x = pass.x0; x < nWidth; x += pass.dx) {
                for (int c = 0; c < Channels(kind.nColourType); ++c) {
                    const uint32_t v = Sample(kind, x, y, c);
                    if (kind.nDepth == 16) {
                        raw.insert(raw.end(), {uint8_t(v >> 8), uint8_t(v)});
                    } else {
                        nAcc = nAcc << kind.nDepth | v;
                        nBits += uint32_t(kind.nDepth);
                        if (nBits == 8) {
                            raw.push_back(uint8_t(nAcc));
                            nAcc = nBits = 0;
                        }
                    }
                }
            }
            if (nBits) raw.push_back(uint8_t(nAcc << (8 - nBits)));
        }
    }
    std::vector<std::pair<std::string, Bytes>> chunks;
    if (kind.nColourType == 3) chunks.push_back({"PLTE", Palette(kind.nDepth)});
    if (!kind.trns.empty()) chunks.push_back({"tRNS", kind.trns});
    return MakePng(nWidth, nHeight, kind.nDepth, kind.nColourType, kind.bInterlaced, raw, chunks);
}

// The pixel as 8-bit RGBA, as any PNG reader must see it.
std::array<uint8_t, 4> Expected(const PNGKIND& kind, uint32_t x, uint32_t y) {
    const uint32_t nMax = (1u << kind.nDepth) - 1;
    const auto to8 = [&](uint32_t v) { return uint8_t((v * 255 + nMax / 2) / nMax); };
    std::array<uint8_t, 4> rgba = {0, 0, 0, 255};
    if (kind.nColourType == 3) {
        const uint32_t i = Sample(kind, x, y, 0);
        const Bytes palette = Palette(kind.nDepth);
        rgba = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255};
        if (i < kind.trns.size()) rgba[3] = kind.trns[i];
        return rgba;
    }
    const int nColours = kind.nColourType == 2 || kind.nColourType == 6 ? 3 : 1;
    for (int c = 0; c < 3; ++c) rgba[size_t(c)] = to8(Sample(kind, x, y, nColours == 3 ? c : 0));
    if (kind.nColourType == 4 || kind.nColourType == 6) rgba[3] = to8(Sample(kind, x, y, nColours));
    if (!kind.trns.empty()) {
        // A key colour, one 16-bit value per colour channel.
        bool bKey = true;
        for (int c = 0; c < nColours; ++c) {
            const uint32_t nKey =
                uint32_t(kind.trns[2 * size_t(c)] << 8 | kind.trns[2 * size_t(c) + 1]);
            bKey = bKey && Sample(kind, x, y, c) == nKey;
        }
        if (bKey) rgba[3] = 0;
    }
    return rgba;
}

// The bitmap file that holds the same picture: 24-bit when opaque, else
// 16-bit RGB 1555 with its colours cut to 5 bits and the opacity bit.
Bytes EquivalentBmp(const PNGKIND& kind, uint32_t nWidth, uint32_t nHeight, bool* pbOpaque) {
    bool bOpaque = true;
    for (uint32_t y = 0; y < nHeight; ++y) {
        for (uint32_t x = 0; x < nWidth; ++x) bOpaque = bOpaque && Expected(kind, x, y)[3] == 255;
    }
    Bytes pixels;
    for (uint32_t row = nHeight; row-- > 0;) {  // bottom row first
        for (uint32_t x = 0; x < nWidth; ++x) {
            const auto p = Expected(kind, x, row);
            if (bOpaque) {
                pixels.insert(pixels.end(), {p[2], p[1], p[0]});
            } else {
                Put16(pixels, uint16_t((p[3] >= 128 ? 0x8000 : 0) | (p[0] >> 3) << 10 |
                                       (p[1] >> 3) << 5 | p[2] >> 3));
            }
        }
    }
    *pbOpaque = bOpaque;
    return MakeBmp(int32_t(nWidth), int32_t(nHeight), bOpaque ? 24 : 16, pixels);
}

class PngFiles : public FilesTest {
protected:
    std::unique_ptr<CPelmorDoc> OpenPng(const std::string& path) {
        auto pDoc = std::make_unique<CPelmorDoc>();
        if (!OpenPictureDocument(*pDoc, path.c_str(), FILETYPE_PNG)) return nullptr;
        return pDoc;
    }
};

const PNGKIND g_kinds[] = {
    {"grey 1", 0, 1, false, {}},
    {"grey 2", 0, 2, false, {}},
    {"grey 4", 0, 4, true, {}},
    {"grey 8", 0, 8, false, {}},
    {"grey 16", 0, 16, true, {}},
    {"grey 8, key colour", 0, 8, false, {0, 37}},
    {"RGB 8", 2, 8, false, {}},
    {"RGB 8, interlaced", 2, 8, true, {}},
    {"RGB 16", 2, 16, false, {}},
    {"RGB 8, key colour", 2, 8, false, {0, 0, 0, 71, 0, 142}},
    {"palette 1", 3, 1, false, {}},
    {"palette 2", 3, 2, true, {}},
    {"palette 4", 3, 4, false, {}},
    {"palette 8", 3, 8, false, {}},
    {"palette 4, see-through entries", 3, 4, false, {255, 0, 100, 200}},
    {"grey + alpha 8", 4, 8, false, {}},
    {"grey + alpha 16", 4, 16, false, {}},
    {"RGBA 8", 6, 8, false, {}},
    {"RGBA 8, interlaced", 6, 8, true, {}},
    {"RGBA 16", 6, 16, false, {}},
};

}  // namespace

TEST_F(PngFiles, EveryColourTypeOpensAsTheEquivalentBitmap) {
    for (const PNGKIND& kind : g_kinds) {
        for (const auto& [nWidth, nHeight] : {std::pair{16u, 8u}, {1u, 4u}, {2u, 1u}}) {
            SCOPED_TRACE(std::string(kind.pszName) + ", " + std::to_string(nWidth) + " x " +
                         std::to_string(nHeight));
            WriteBytes(m_dir.File("p.png"), EncodePng(kind, nWidth, nHeight));
            bool bOpaque = true;
            WriteBytes(m_dir.File("p.bmp"), EquivalentBmp(kind, nWidth, nHeight, &bOpaque));
            auto pPng = OpenPng(m_dir.File("p.png"));
            ASSERT_TRUE(pPng) << (Messages().empty() ? "" : Messages().back());
            m_ui.m_dialogAnswers.push_back({IDOK, 0});  // a 16-bit bitmap is RGB 1555
            auto pBmp = Open(m_dir.File("p.bmp"));
            ASSERT_TRUE(pBmp);
            EXPECT_EQ(pPng->m_nPixelFormat, bOpaque ? PF_RGB888 : PF_RGB1555);
            EXPECT_EQ(pPng->m_nPixelFormat, pBmp->m_nPixelFormat);
            EXPECT_EQ(pPng->GetDocKind(), DOC_BITMAP);
            EXPECT_EQ(pPng->m_dib.bmiHeader.biBitCount, pBmp->m_dib.bmiHeader.biBitCount);
            EXPECT_EQ(0, std::memcmp(pPng->m_dib.masks, pBmp->m_dib.masks, 12));
            const size_t nBytes = pBmp->m_dib.bmiHeader.biSizeImage;
            EXPECT_EQ(Bytes(pPng->GetBits(), pPng->GetBits() + nBytes),
                      Bytes(pBmp->GetBits(), pBmp->GetBits() + nBytes));
            EXPECT_TRUE(Messages().empty());
        }
    }
}

TEST_F(PngFiles, SidesAndDamageGiveOneMessage) {
    const PNGKIND rgb = {"RGB 8", 2, 8, false, {}};
    const Bytes good = EncodePng(rgb, 4, 4);
    const std::string path = m_dir.File("d.png");
    const auto openOnce = [&](const Bytes& file) {
        m_ui.m_messages.clear();
        WriteBytes(path, file);
        const bool bOpened = OpenPng(path) != nullptr;
        return std::pair{bOpened, Messages()};
    };
    // Every cut of a good file, up to the end chunk's checksum (which the
    // decoder does not wait for: the picture is whole by then).
    for (size_t n = 0; n < good.size() - 4; ++n) {
        SCOPED_TRACE("cut at " + std::to_string(n));
        const auto [bOpened, messages] = openOnce(Bytes(good.begin(), good.begin() + long(n)));
        EXPECT_FALSE(bOpened);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Could not read the PNG image " + path + ": ", 0), 0u)
            << messages[0];
    }
    // A flipped bit in the pixel data, and not a PNG at all.
    Bytes flipped = good;
    flipped[good.size() - 20] ^= 0x10;
    EXPECT_FALSE(openOnce(flipped).first);
    EXPECT_EQ(openOnce(flipped).second.size(), 1u);
    EXPECT_FALSE(openOnce(MakeBmp(4, 4, 24, Bytes(48, 1))).first);
    EXPECT_EQ(openOnce(MakeBmp(4, 4, 24, Bytes(48, 1))).second.size(), 1u);
    // Sides a bitmap may not have.
    for (const auto& [nWidth, nHeight] : {std::pair{3u, 4u}, {2048u, 1u}, {4u, 1536u}}) {
        SCOPED_TRACE(std::to_string(nWidth) + " x " + std::to_string(nHeight));
        const auto [bOpened, messages] = openOnce(EncodePng(rgb, nWidth, nHeight));
        EXPECT_FALSE(bOpened);
        EXPECT_EQ(messages,
                  std::vector<std::string>{
                      "Bitmap " + path +
                      "'s has a demension that is greater than 1024 or not a power of two (" +
                      std::to_string(nWidth) + " x " + std::to_string(nHeight) + " pixels)"});
    }
}

TEST_F(PngFiles, WrittenPngIsTheTwentyFourBitBitmapsPicture) {
    auto pTexture = MakeTexture(8, 4);
    ASSERT_TRUE(SavePngDocument(*pTexture, m_dir.File("t.png").c_str()));
    g_bDepthChosen = g_bSave24Bit = TRUE;
    ASSERT_TRUE(Save(*pTexture, m_dir.File("t.bmp"), true));
    EXPECT_TRUE(Messages().empty());
    auto pPng = OpenPng(m_dir.File("t.png"));
    auto pBmp = Open(m_dir.File("t.bmp"));
    ASSERT_TRUE(pPng && pBmp);
    EXPECT_EQ(Bytes(pPng->GetBits(), pPng->GetBits() + 8 * 4 * 4),
              Bytes(pBmp->GetBits(), pBmp->GetBits() + 8 * 4 * 4));

    // Other programs read the same picture.
    const std::string strProgram =
        ::access("/usr/bin/convert", X_OK) == 0
            ? "/usr/bin/convert '" + m_dir.File("t.png") + "' BMP3:'" + m_dir.File("im.bmp") + "'"
            : "";
    if (!strProgram.empty() && std::system(strProgram.c_str()) == 0) {
        auto pOther = Open(m_dir.File("im.bmp"));
        ASSERT_TRUE(pOther);
        EXPECT_EQ(Bytes(pOther->GetBits(), pOther->GetBits() + 8 * 4 * 4),
                  Bytes(pBmp->GetBits(), pBmp->GetBits() + 8 * 4 * 4));
    }

    // A bitmap document is not a texture, and a failed write keeps the older file.
    EXPECT_FALSE(SavePngDocument(*pBmp, m_dir.File("x.png").c_str()));
    EXPECT_EQ(Messages().back(), "Error while trying to create file " + m_dir.File("x.png"));
    WriteBytes(m_dir.File("old.png"), Bytes{'o', 'l', 'd'});
    const int nStatus = RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        m_ui.m_messages.clear();
        const BOOL bSaved = SavePngDocument(*pTexture, m_dir.File("old.png").c_str());
        return !bSaved && Messages() ==
                              std::vector<std::string>{"Error trying to write as a PNG " +
                                                       m_dir.File("old.png") + ": File too large"}
                   ? 0
                   : 1;
    });
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(ReadBytes(m_dir.File("old.png")), (Bytes{'o', 'l', 'd'}));
    for (const std::string& strName : FolderNames()) {
        EXPECT_EQ(strName.find(".pelmor-"), std::string::npos) << "left behind: " << strName;
    }
}
