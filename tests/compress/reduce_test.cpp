// The 2x2 box filter between mip levels: worked values, the in-place
// layout, and the steps where a side is already 2.
#include "compress/reduce.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/pelmordoc.h"

namespace {

// Reduces a 4x4 level whose top-left-in-buffer 2x2 group is a, b / c, d
// (a, b in buffer row 0) and returns new pixel 0.
template <typename Pixel>
Pixel ReduceFour(int nFormat, Pixel a, Pixel b, Pixel c, Pixel d) {
    std::vector<Pixel> p(16, 0);
    p[0] = a;
    p[1] = b;
    p[4] = c;
    p[5] = d;
    UINT w, h;
    ReduceLevel(p.data(), 4, 4, nFormat, &w, &h);
    EXPECT_EQ(2u, w);
    EXPECT_EQ(2u, h);
    return p[0];
}

TEST(ReduceLevel, WorkedValues) {
    struct CASE16 {
        int nFormat;
        WORD a, b, c, d, expected;
    };
    const CASE16 cases16[] = {
        {PF_RGB565, 0xFFFF, 0xFFFF, 0x0000, 0x0000, 0x7BEF},
        {PF_RGB565, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0x7BEF},
        {PF_RGB565, 0x0001, 0x0001, 0x0001, 0x0000, 0x0000},  // blue 3 / 4 truncates
        {PF_RGB1555, 0x7FFF, 0x7FFF, 0x0000, 0x0000, 0x3DEF},
        {PF_RGB1555, 0x0400, 0x0400, 0x0800, 0x0800, 0x0400},  // reds 1, 1, 2, 2; green stays 0
        {PF_RGB1555, 0xFFFF, 0xFFFF, 0x8000, 0x8000, 0xBDEF},
        // The opacity bit: set when at least two of the four inputs have it.
        {PF_RGB1555, 0x8000, 0x8000, 0x0000, 0x0000, 0x8000},
        {PF_RGB1555, 0x8000, 0x0000, 0x0000, 0x0000, 0x0000},
    };
    for (const CASE16& c : cases16) {
        EXPECT_EQ(c.expected, ReduceFour<WORD>(c.nFormat, c.a, c.b, c.c, c.d))
            << std::hex << c.a << " " << c.d;
    }
    EXPECT_EQ(0x117F7F7Fu,
              ReduceFour<DWORD>(PF_RGB888, 0x11FF0000, 0x1100FF00, 0x110000FF, 0x11FFFFFF));
    EXPECT_EQ(0x11000000u,
              ReduceFour<DWORD>(PF_RGB888, 0x11000000, 0x11000000, 0x11000000, 0x11000000));
    EXPECT_EQ(0x40FF0001u,
              ReduceFour<DWORD>(PF_RGB888, 0xFFFF0001, 0x01FF0001, 0x00FF0002, 0x00FF0000));
}

TEST(ReduceLevel, InputsAndPlacesOfTheNewPixels) {
    struct CASE {
        UINT w, h, nw, nh;
        std::vector<std::vector<int>> inputs;  // per new pixel, in new buffer order
    };
    const CASE cases[] = {
        {4, 4, 2, 2, {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}}},
        {8,
         4,
         4,
         2,
         {{0, 1, 8, 9},
          {2, 3, 10, 11},
          {4, 5, 12, 13},
          {6, 7, 14, 15},
          {16, 17, 24, 25},
          {18, 19, 26, 27},
          {20, 21, 28, 29},
          {22, 23, 30, 31}}},
        // A side already 2: the other side halves over pairs.
        {8, 2, 4, 2, {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}}},
        {2, 8, 2, 4, {{0, 2}, {1, 3}, {4, 6}, {5, 7}, {8, 10}, {9, 11}, {12, 14}, {13, 15}}},
        {2, 2, 2, 2, {{0}, {1}, {2}, {3}}},
    };
    for (const CASE& c : cases) {
        // Input pixel i holds 8 i in its blue byte; a new pixel holds the mean of its inputs'.
        std::vector<DWORD> p(c.w * c.h);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<DWORD>(i * 8);
        UINT w, h;
        ReduceLevel(p.data(), c.w, c.h, PF_RGB888, &w, &h);
        ASSERT_EQ(c.nw, w);
        ASSERT_EQ(c.nh, h);
        for (size_t n = 0; n < c.inputs.size(); ++n) {
            DWORD sum = 0;
            for (int i : c.inputs[n]) sum += static_cast<DWORD>(i * 8);
            EXPECT_EQ(sum / c.inputs[n].size(), p[n]) << c.w << "x" << c.h << " pixel " << n;
        }
    }
}

TEST(ReduceLevel, PairsInNarrowLevels) {
    // Height 2: each field the truncated mean of a pair; one opaque input of a pair is enough.
    std::vector<WORD> p = {0x0003, 0x0000, 0xF800, 0x0800, 0, 0, 0, 0};
    UINT w, h;
    ReduceLevel(p.data(), 4, 2, PF_RGB565, &w, &h);
    EXPECT_EQ(2u, w);
    EXPECT_EQ(2u, h);
    EXPECT_EQ(0x0001, p[0]);
    EXPECT_EQ(0x8000, p[1]);
    // Width 2: new row 0 from rows 0 and 1, column by column; new row 1 from rows 2 and 3.
    std::vector<WORD> q = {0x8001, 0x0000, 0x0003, 0x8003, 0x0004, 0x0000, 0x0002, 0x0000};
    ReduceLevel(q.data(), 2, 4, PF_RGB1555, &w, &h);
    EXPECT_EQ(2u, w);
    EXPECT_EQ(2u, h);
    EXPECT_EQ((std::vector<WORD>{0x8002, 0x8001, 0x0003, 0x0000}),
              std::vector<WORD>(q.begin(), q.begin() + 4));
}

TEST(ReduceLevel, UniformLevelsKeepTheirColourDownTheChain) {
    for (int nFormat : {PF_RGB565, PF_RGB1555}) {
        std::vector<WORD> p(64 * 16, 0xD5AB);
        UINT w = 64, h = 16;
        while (w > 2 || h > 2) {
            ReduceLevel(p.data(), w, h, nFormat, &w, &h);
            for (UINT i = 0; i < w * h; ++i)
                ASSERT_EQ(0xD5AB, p[i]) << nFormat << " " << w << "x" << h;
        }
    }
    std::vector<DWORD> p(16 * 64, 0x11336699);
    UINT w = 16, h = 64;
    while (w > 2 || h > 2) {
        ReduceLevel(p.data(), w, h, PF_RGB888, &w, &h);
        for (UINT i = 0; i < w * h; ++i) ASSERT_EQ(0x11336699u, p[i]) << w << "x" << h;
    }
}

TEST(ReduceLevel, OddOrTinySidesLeaveTheBufferAlone) {
    std::vector<WORD> p = {1, 2, 3, 4, 5, 6};
    for (auto [w0, h0] : {std::pair<UINT, UINT>{3, 2}, {1, 6}, {6, 1}}) {
        UINT w, h;
        ReduceLevel(p.data(), w0, h0, PF_RGB565, &w, &h);
        EXPECT_EQ(w0, w);
        EXPECT_EQ(h0, h);
        EXPECT_EQ((std::vector<WORD>{1, 2, 3, 4, 5, 6}), p);
    }
}

}  // namespace
