// Cutting pictures into blocks: slot order, pixel decoding per format, the
// opacity count, and the level stack.
#include <gtest/gtest.h>

#include <vector>

#include "vq/vq.h"

namespace {

// Flattens a block to twelve bytes, the four reds, then the four greens, then the four blues, each
// in slot order, so one comparison covers them all.
std::vector<BYTE> Components(const VQBLOCK& block) {
    std::vector<BYTE> c(block.r, block.r + 4);
    c.insert(c.end(), block.g, block.g + 4);
    c.insert(c.end(), block.b, block.b + 4);
    return c;
}

TEST(CBlockSet, BlocksTakeTheirPixelsInSlotOrder) {
    // Blue fields 1..8 in buffer order: row 0 holds 1 2 3 4, row 1 holds 5 6 7 8.
    const WORD pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBlockSet set;
    set.Cut565(4, 2, pixels);
    ASSERT_EQ(2u, set.m_nBlocks);
    // Slots run left to right along buffer row 0, then row 1, so the left block takes blues 1, 2,
    // 5 and 6. Each 5-bit value is shifted left by 3: 5 becomes 40.
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0, 8, 16, 40, 48}),
              Components(set.m_pBlocks[0]));
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0, 0, 0, 0, 0, 0, 24, 32, 56, 64}),
              Components(set.m_pBlocks[1]));
    // After cutting, link holds the number of opaque pixels; 565 has no opacity bit, so all four
    // count.
    EXPECT_EQ(4u, set.m_pBlocks[0].link);
}

TEST(CBlockSet, DecodesEachFormatWithItsOpacity) {
    {
        const WORD pixels[4] = {0xFFFF, 0x07E0, 0x0000, 0xF81F};
        CBlockSet set;
        set.Cut565(2, 2, pixels);
        EXPECT_EQ((std::vector<BYTE>{248, 0, 0, 248, 252, 252, 0, 0, 248, 0, 0, 248}),
                  Components(set.m_pBlocks[0]));
        EXPECT_EQ(4u, set.m_pBlocks[0].link);
    }
    {
        // Only the first pixel has its top bit clear. It lowers the count to 3, yet its colour is
        // still decoded, as 248 in each component.
        const WORD pixels[4] = {0x7FFF, 0x8000, 0x8000 | (1 << 10), 0x8000 | (2 << 5) | 3};
        CBlockSet set;
        set.Cut1555(2, 2, pixels);
        EXPECT_EQ((std::vector<BYTE>{248, 0, 8, 0, 248, 0, 0, 16, 248, 0, 0, 24}),
                  Components(set.m_pBlocks[0]));
        EXPECT_EQ(3u, set.m_pBlocks[0].link);
    }
    {
        // A top byte of 0x01 already counts as opaque; only the 0 of the first pixel does not. The
        // colour bytes are taken unshifted.
        const DWORD pixels[4] = {0x00FFFFFF, 0x01000000, 0x11123456, 0xFF000000};
        CBlockSet set;
        set.Cut888(2, 2, pixels);
        EXPECT_EQ((std::vector<BYTE>{255, 0, 0x12, 0, 255, 0, 0x34, 0, 255, 0, 0x56, 0}),
                  Components(set.m_pBlocks[0]));
        EXPECT_EQ(3u, set.m_pBlocks[0].link);
    }
}

TEST(CVQCompressor, LevelStackAndIndexMapSize) {
    std::vector<WORD> pixels(256 * 128, 0);
    CVQCompressor compressor;
    // Each call returns the index of the level it added. The smaller levels simply read the start
    // of the same buffer.
    EXPECT_EQ(0, compressor.AddLevel565(256, 128, pixels.data()));
    EXPECT_EQ(1, compressor.AddLevel565(128, 64, pixels.data()));
    EXPECT_EQ(2, compressor.AddLevel565(2, 2, pixels.data()));
    // One block per 2 x 2 pixels: 128 * 64 = 8192.
    EXPECT_EQ(8192u, compressor.GetLevel(0)->m_nBlocks);
    compressor.ClearLevels();
    EXPECT_EQ(0u, compressor.GetLevelCount());
}

}  // namespace
