// Packing the centroids as RGB565 and decoding a texture's picture.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/pelmordoc.h"
#include "vq/vq.h"

namespace {

TEST(GetCodebook565, TruncatesEachComponent) {
    struct CASE {
        int r, g, b;
        WORD texel;
    };
    // Red and blue lose their low 3 bits and green its low 2, without rounding: 7, 3, 7 falls to 0
    // while 8, 4, 8 gives 1 in each field, and 250 >> 3 is 31.
    const CASE cases[] = {
        {255, 255, 255, 0xFFFF},
        {7, 3, 7, 0x0000},
        {8, 4, 8, (1 << 11) | (1 << 5) | 1},
        {250, 0, 0, 31 << 11},
    };
    for (const CASE& c : cases) {
        // A single 24-bit block designs to a codeword equal to itself (cluster 1).
        const DWORD p = (17u << 24) | (static_cast<DWORD>(c.r) << 16) |
                        (static_cast<DWORD>(c.g) << 8) | static_cast<DWORD>(c.b);
        // The nonzero top byte makes all four pixels opaque, which the block needs to land in
        // cluster 1 and not in cluster 0.
        const DWORD pixels[4] = {p, p, p, p};
        CVQCompressor compressor;
        compressor.AddLevel888(2, 2, pixels);
        compressor.DesignCodebook(256, 4);
        // 256 codewords of 4 texels each; cluster 1 therefore fills entries 4 to 7.
        WORD codebook[1024];
        compressor.GetCodebook565(codebook);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(c.texel, codebook[4 + t]) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(GetCodebook565, EntriesInCodewordOrderTexelsInSlotOrder) {
    // The left block is coloured and the right one black. Being different, they end in clusters of
    // their own, so each codeword equals its block and the colours come back exactly.
    const WORD pixels[8] = {0xF800, 0x07E0, 0x0000, 0x0000, 0x001F, 0xFFFF, 0x0000, 0x0000};
    CVQCompressor compressor;
    compressor.AddLevel565(4, 2, pixels);
    compressor.DesignCodebook(256, 4);
    WORD codebook[1024];
    compressor.GetCodebook565(codebook);
    for (UINT k = 0; k < 256; ++k) {
        // A centroid has the layout of a block: reds in bytes 0 to 3, greens in 4 to 7, blues in 8
        // to 11, so texel t is made of bytes t, 4 + t and 8 + t.
        const BYTE* c = compressor.GetCluster(k).centroid;
        for (UINT t = 0; t < 4; ++t) {
            const WORD expected =
                static_cast<WORD>(((c[t] >> 3) << 11) | ((c[4 + t] >> 2) << 5) | (c[8 + t] >> 3));
            ASSERT_EQ(expected, codebook[4 * k + t]) << k << "/" << t;
        }
    }
    // The coloured block keeps its slots: red, green (lower row), blue, white (upper row).
    const BYTE left = static_cast<BYTE>(compressor.GetLevel(0)->m_pBlocks[0].link);
    // The design has replaced the opacity count in link with the cluster index, so 4 * left is the
    // first texel of this block's codeword.
    EXPECT_EQ((std::vector<WORD>{0xF800, 0x07E0, 0x001F, 0xFFFF}),
              std::vector<WORD>(codebook + 4 * left, codebook + 4 * left + 4));
    for (int t = 0; t < 4; ++t) EXPECT_EQ(0, codebook[4 * 128 + t]);  // the empty cluster 128
}

// Runs DecodeTexture on a document filled in by hand, with no file or compressor involved. Every
// codebook texel has a different value, so a decoded pixel tells which entry and slot it came
// from.
class DecodeTextureTest : public ::testing::Test {
protected:
    // The map needs one index per 2 x 2 block, nWidth * nHeight / 4 in all. It returns void
    // because ASSERT_TRUE requires that.
    void Decode(DWORD nWidth, DWORD nHeight, const std::vector<BYTE>& map) {
        m_doc.m_nDocKind = DOC_TEXTURE;
        m_doc.m_header.width = nWidth;
        m_doc.m_header.height = nHeight;
        for (int k = 0; k < 256; ++k) {
            for (int t = 0; t < 4; ++t) m_doc.m_codebook[k][t] = static_cast<WORD>(k * 16 + t);
        }
        m_doc.m_pIndexMap = new BYTE[map.size()];
        std::memcpy(m_doc.m_pIndexMap, map.data(), map.size());
        std::memset(&m_doc.m_dib, 0xAB, sizeof m_doc.m_dib);  // nothing of this may survive
        ASSERT_TRUE(m_doc.DecodeTexture());
    }
    // Reads the pixels as one run, which holds because the widths used are even: rows of 16-bit
    // pixels then fill whole 4-byte units and have no padding.
    std::vector<WORD> Pixels() const {
        const WORD* p = reinterpret_cast<const WORD*>(m_doc.m_pBits);
        return std::vector<WORD>(p, p + m_doc.m_header.width * m_doc.m_header.height);
    }
    // The value Decode stores for entry e, slot t: T(200, 2) is 3202.
    static WORD T(int e, int t) { return static_cast<WORD>(e * 16 + t); }

    CPelmorDoc m_doc;
};

TEST_F(DecodeTextureTest, TwoByTwo) {
    Decode(2, 2, {9});
    EXPECT_EQ((std::vector<WORD>{T(9, 0), T(9, 1), T(9, 2), T(9, 3)}), Pixels());
}

TEST_F(DecodeTextureTest, FourByFourRowsBottomUp) {
    // 200 and 255 are above 127, so an index taken as a signed byte would miss its entry.
    const int a = 1, b = 200, c = 37, d = 255;
    Decode(4, 4, {a, b, c, d});
    const std::vector<WORD> expected = {
        T(a, 0), T(a, 1), T(b, 0), T(b, 1),  // buffer row 0
        T(a, 2), T(a, 3), T(b, 2), T(b, 3),  // row 1
        T(c, 0), T(c, 1), T(d, 0), T(d, 1),  // row 2
        T(c, 2), T(c, 3), T(d, 2), T(d, 3),  // row 3
    };
    EXPECT_EQ(expected, Pixels());
}

TEST_F(DecodeTextureTest, HeaderDescribesA565BottomUpPicture) {
    // One index for each block: 256 x 128 pixels make 128 x 64 of them.
    Decode(256, 128, std::vector<BYTE>(128 * 64, 0));
    DIBHEADER expected;
    std::memset(&expected, 0, sizeof expected);
    expected.bmiHeader.biSize = 40;
    expected.bmiHeader.biWidth = 256;
    expected.bmiHeader.biHeight = 128;
    expected.bmiHeader.biPlanes = 1;
    expected.bmiHeader.biBitCount = 16;
    expected.bmiHeader.biCompression = BI_BITFIELDS;
    // 256 * 128 pixels of 2 bytes.
    expected.bmiHeader.biSizeImage = 65536;
    expected.masks[0] = 0xF800;
    expected.masks[1] = 0x07E0;
    expected.masks[2] = 0x001F;
    // Comparing the whole structure also requires zero in the fields not set above.
    EXPECT_EQ(0, std::memcmp(&expected, &m_doc.m_dib, sizeof expected));
}

}  // namespace
