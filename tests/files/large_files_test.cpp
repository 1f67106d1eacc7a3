// Files far larger than a picture needs, made sparse so they cost nothing:
// textures with sides past what may be opened, bitmaps whose pixels stand
// gigabytes into the file, and a texture whose picture finds no memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "filestest.h"

namespace {

// A file with head at its start, tail at offset nTailAt, and a hole between.
void WriteSparse(const std::string& strPath, const Bytes& head, uint64_t nTailAt,
                 const Bytes& tail) {
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(nTailAt)), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(nTailAt)), ssize_t(tail.size()));
    ::close(fd);
}

// A texture header and codebook, the whole map present (as zeros) after them.
void WriteSparseTexture(const std::string& strPath, uint32_t nWidth, uint32_t nHeight) {
    const Bytes head = MakeVqt(nWidth, nHeight, {});
    WriteSparse(strPath, head, head.size() + uint64_t(nWidth / 2) * (nHeight / 2) - 1, Bytes{0});
}

}  // namespace

class LargeFiles : public FilesTest {};

TEST_F(LargeFiles, TextureSidesAbove8192AreRefusedByName) {
    struct CASE {
        uint32_t nWidth, nHeight;
        bool bOpens;
    } const cases[] = {
        {8192, 2, true},   {2, 8192, true},       {16384, 2, false},
        {2, 16384, false}, {32768, 16384, false}, {65536, 65536, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.nWidth) + " x " + std::to_string(c.nHeight));
        m_ui.m_messages.clear();
        WriteSparseTexture(m_dir.File("big.vqt"), c.nWidth, c.nHeight);
        auto pDoc = Open(m_dir.File("big.vqt"));
        EXPECT_EQ(pDoc != nullptr, c.bOpens);
        if (c.bOpens) {
            EXPECT_TRUE(Messages().empty());
        } else {
            char szExpected[128];
            std::snprintf(szExpected, sizeof szExpected,
                          "The texture is %u x %u pixels; textures with a side above 8192 "
                          "cannot be opened",
                          c.nWidth, c.nHeight);
            EXPECT_EQ(Messages(), std::vector<std::string>{szExpected});
        }
    }
}

TEST_F(LargeFiles, BitmapPixelsFarIntoTheFileAreReachedBySeeking) {
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2, 24-bit
    Bytes head = MakeBmp(2, 2, 24, {});
    const uint32_t nPixelsAt = 0xFFFF0000u;  // almost 4 GiB, all of it a hole
    head[10] = uint8_t(nPixelsAt);
    head[11] = uint8_t(nPixelsAt >> 8);
    head[12] = uint8_t(nPixelsAt >> 16);
    head[13] = uint8_t(nPixelsAt >> 24);
    WriteSparse(m_dir.File("far.bmp"), head, nPixelsAt, pixels);
    auto pDoc = Open(m_dir.File("far.bmp"));
    ASSERT_TRUE(pDoc) << (Messages().empty() ? "" : Messages()[0]);
    const BYTE* p = pDoc->GetBits();
    EXPECT_EQ(Bytes(p, p + 8), (Bytes{1, 2, 3, 17, 4, 5, 6, 17}));
}

#if !defined(__SANITIZE_ADDRESS__)
TEST_F(LargeFiles, TexturePictureWithoutMemorySaysSo) {
    WriteSparseTexture(m_dir.File("big.vqt"), 8192, 8192);  // 16 MiB map, 128 MiB picture
    // The map fits under the limit, the picture does not.
    const int nStatus = RunInChild([&] {
        std::ifstream statm("/proc/self/statm");
        size_t nPages = 0;
        statm >> nPages;
        const rlim_t nLimit = rlim_t(nPages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        const rlimit limit = {nLimit, nLimit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return 10;
        if (Open(m_dir.File("big.vqt"))) return 11;
        return Messages() == std::vector<std::string>{"Not enough memory to decode the texture"}
                   ? 0
                   : 12;
    });
    EXPECT_EQ(nStatus, 0);
}
#endif
