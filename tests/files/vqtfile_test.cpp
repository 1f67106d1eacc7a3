// The texture file: sizes and byte layout of what is written, the flags
// word, agreement of writer and reader, the reader against the file's
// description, and saves that cannot be made.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "document/globals.h"
#include "files/imagefiles.h"
#include "filestest.h"
#include "platform/core/heap.h"
#include "support/documents.h"
#include "support/pictures.h"
#include "vq/refine.h"

namespace {

// The file bytes of a level map: its rows, last memory row first.
Bytes FileRows(const BYTE* pMap, size_t nRowBytes, size_t nRows) {
    Bytes out;
    // Tests before it decrements, so the unsigned counter runs from nRows - 1 down to 0 without
    // wrapping, and zero rows give no bytes.
    for (size_t r = nRows; r-- > 0;)
        out.insert(out.end(), pMap + r * nRowBytes, pMap + (r + 1) * nRowBytes);
    return out;
}

// Compresses a photo of w x h as Compress or Mipmap Compress would.
std::unique_ptr<CPelmorDoc> CompressPhoto(UINT nWidth, UINT nHeight, bool bMipmap, UINT nQuality) {
    CPelmorDoc source;
    MakePictureDocument(source, PF_RGB888, int(nWidth), int(nHeight));
    // The last argument depends on both sides and their order: 64 x 2 passes 8386, 2 x 64 passes
    // 326.
    const std::vector<uint32_t> photo = MakePhoto(nWidth, nHeight, nWidth * 131 + nHeight);
    // Puts the photo over the picture that MakePictureDocument made; both hold four bytes a pixel.
    std::memcpy(source.GetBits(), photo.data(), photo.size() * 4);
    source.SetPathName("photo.bmp", FALSE);
    auto pTexture = std::make_unique<CPelmorDoc>();
    // OnNewDocument takes no arguments, so source, chain and quality are passed through this
    // object. It has to be built before that call and outlive it, as must the source it points to.
    CCompressHandOff handOff(&source, bMipmap ? TRUE : FALSE, nQuality);
    if (!pTexture->OnNewDocument()) return nullptr;
    return pTexture;
}

// Level k of doc as a picture, texel by texel from its map and codebook.
std::vector<WORD> LevelTexels(const CPelmorDoc& doc, int k) {
    const int w = doc.GetLevelWidth(k), h = doc.GetLevelHeight(k);
    const BYTE* pMap = doc.GetLevelIndexMap(k);
    std::vector<WORD> texels;
    // One index covers a block of 2 x 2 texels, and the codebook entry holds them row by row. At
    // width 4, texel (3, 1) uses index 0 * 2 + 1 = 1 and texel 1 * 2 + 1 = 3 of that entry.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            texels.push_back(doc.m_codebook[pMap[y / 2 * (w / 2) + x / 2]][y % 2 * 2 + x % 2]);
    }
    return texels;
}

// A texture file with the given flags and, after a level-0 map of w x h,
// nMore further bytes.
Bytes MakeChainedVqt(uint32_t w, uint32_t h, uint32_t flags, size_t nMore) {
    Bytes b = MakeVqt(w, h, Bytes(size_t(w / 2) * (h / 2), 7));
    // The bytes run 1, 14, 27 and so on, so neighbours differ and a chain read from the wrong
    // place or in the wrong row order shows up, which the constant 7 of level 0 could not reveal.
    for (size_t i = 0; i < nMore; ++i) b.push_back(BYTE(i * 13 + 1));
    // The flags word stands at offset 12, low byte first: 0x8003 becomes 03 80 00 00.
    for (int i = 0; i < 4; ++i) b[12 + i] = BYTE(flags >> (8 * i));
    return b;
}

}  // namespace

class TextureFile : public FilesTest {};

TEST_F(TextureFile, OpenedTextureIsSavedByteForByteAndShowsItsLevelsLikeTheMadeOne) {
    struct CASE {
        UINT w, h;
        bool bMipmap;
        UINT nQuality;
        // A chain halves both sides, neither going below 2, until both are 2. So the longer side
        // decides: 1024 x 4 has 10 levels, 64 x 2 has 6 and 2 x 2 just one.
        int nLevels;
    };
    const CASE cases[] = {
        {2, 2, false, VQ_QUALITY_DEFAULT, 1},  {2, 2, true, VQ_QUALITY_DEFAULT, 1},
        {4, 4, true, VQ_QUALITY_DEFAULT, 2},   {4, 2, true, VQ_QUALITY_BEST, 2},
        {2, 64, true, VQ_QUALITY_DEFAULT, 6},  {64, 2, true, VQ_QUALITY_MAX, 6},
        {16, 4, true, VQ_QUALITY_BEST, 4},     {256, 128, false, VQ_QUALITY_DEFAULT, 1},
        {64, 64, true, VQ_QUALITY_DEFAULT, 6}, {64, 64, true, VQ_QUALITY_BEST, 6},
        {64, 64, true, VQ_QUALITY_MAX, 6},     {1024, 4, true, VQ_QUALITY_DEFAULT, 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.bMipmap ? " mip" : "") +
                     " quality " + std::to_string(c.nQuality));
        auto pMade = CompressPhoto(c.w, c.h, c.bMipmap, c.nQuality);
        ASSERT_TRUE(pMade);
        const std::string a = m_dir.File("a.vqt"), b = m_dir.File("b.vqt");
        ASSERT_TRUE(Save(*pMade, a, false));
        auto pOpened = Open(a);
        ASSERT_TRUE(pOpened);
        ASSERT_TRUE(Save(*pOpened, b, false));
        // The file saved from the opened copy is held against the file it came from, so anything
        // lost or reordered between reading and writing shows here.
        EXPECT_EQ(ReadBytes(b), ReadBytes(a));

        ASSERT_EQ(pMade->GetLevelCount(), c.nLevels);
        ASSERT_EQ(pOpened->GetLevelCount(), c.nLevels);
        for (int k = 0; k < c.nLevels; ++k) {
            SCOPED_TRACE(k);
            const int w = int(MipLevelSide(c.w, k)), h = int(MipLevelSide(c.h, k));
            // Both documents are held against the texels of the opened one, so the made texture
            // has to agree with what went through the file.
            for (const CPelmorDoc* pDoc : {pMade.get(), pOpened.get()}) {
                ASSERT_EQ(pDoc->GetLevelWidth(k), w);
                ASSERT_EQ(pDoc->GetLevelHeight(k), h);
                CLevelPicture picture;
                ASSERT_TRUE(pDoc->DecodeLevel(k, picture));
                EXPECT_EQ(picture.GetWidth(), w);
                EXPECT_EQ(picture.GetHeight(), h);
                const auto* pTexels = reinterpret_cast<const WORD*>(picture.GetBits());
                EXPECT_EQ(std::vector<WORD>(pTexels, pTexels + w * h), LevelTexels(*pOpened, k))
                    << "both decode as the file's map and codebook";
                if (k == 0) {
                    EXPECT_EQ(0, std::memcmp(picture.GetBitmapInfo(), pDoc->GetBitmapInfo(),
                                             sizeof(DIBHEADER)));
                    // Texels are 16-bit words, hence two bytes each.
                    EXPECT_EQ(0, std::memcmp(picture.GetBits(), pDoc->GetBits(), size_t(w) * h * 2))
                        << "level 0 is the picture the document shows";
                }
            }
        }
        CLevelPicture none;
        // One past the last level: decoding fails and leaves the picture without bits. A level
        // outside the chain likewise gives a null map, or a width of 0.
        EXPECT_FALSE(pOpened->DecodeLevel(c.nLevels, none));
        EXPECT_EQ(none.GetBits(), nullptr);
        EXPECT_EQ(pOpened->GetLevelIndexMap(-1), nullptr);
        EXPECT_EQ(pOpened->GetLevelWidth(c.nLevels), 0);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TextureFile, TheFlagsAndTheBytesAfterLevelZeroDecideTheChain) {
    // The flags of a two-level chain equal those of a texture without one;
    // there the byte after level 0 decides.
    struct CASE {
        const char* pszName;
        Bytes file;
        int nLevels;
        // False where the saved file differs from the one read: a chain was dropped, or bytes
        // after it were not kept.
        bool bSavedAsRead;
        size_t nSavedBytes;
    };
    // Header of 20 bytes, codebook of 256 * 4 * 2 = 2048, then the 4 x 4 map of an 8 x 8 texture.
    // Its chain adds 4 + 1 = 5 bytes, so 4 further bytes are too few and 9 leave some over.
    const size_t n8 = 2068 + 16;
    const CASE cases[] = {
        {"2x2 flagged as a chain of one", MakeChainedVqt(2, 2, 0x8000, 0), 1, true, 2069},
        {"2x2 without a chain", MakeChainedVqt(2, 2, 0x8001, 0), 1, true, 2069},
        {"4x4 without a chain", MakeChainedVqt(4, 4, 0x8001, 0), 1, true, 2072},
        {"4x4 with its level 1", MakeChainedVqt(4, 4, 0x8001, 1), 2, true, 2073},
        {"8x8 with its chain", MakeChainedVqt(8, 8, 0x8003, 5), 3, true, n8 + 5},
        {"8x8 chain cut short", MakeChainedVqt(8, 8, 0x8003, 4), 1, false, n8},
        {"8x8 chain not in the flags", MakeChainedVqt(8, 8, 0x8001, 5), 1, false, n8},
        {"8x8 chain and more", MakeChainedVqt(8, 8, 0x8003, 9), 3, false, n8 + 5},
        {"6x6 has no chain", MakeChainedVqt(6, 6, 0x8003, 5), 1, false, 2068 + 9},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string in = m_dir.File("in.vqt"), out = m_dir.File("out.vqt");
        WriteBytes(in, c.file);
        auto pDoc = Open(in);
        ASSERT_TRUE(pDoc);
        EXPECT_EQ(pDoc->GetLevelCount(), c.nLevels);
        ASSERT_TRUE(Save(*pDoc, out, false));
        const Bytes saved = ReadBytes(out);
        EXPECT_EQ(saved.size(), c.nSavedBytes);
        if (c.bSavedAsRead) {
            EXPECT_EQ(saved, c.file);
        }
        // Starts at 16, past the flags, because a file whose chain was dropped is saved with the
        // flags of a plain texture. The maps kept are the first ones of the file, so the saved
        // length bounds both sides.
        EXPECT_EQ(Bytes(saved.begin() + 16, saved.end()),
                  Bytes(c.file.begin() + 16, c.file.begin() + long(saved.size())))
            << "the maps kept are written as read";
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TextureFile, TheReaderReadsWhatTheDescriptionSays) {
    // Each file judged from its header and size alone, then opened: the
    // reader returns the same status, holds the same levels, and a save
    // writes back exactly the bytes it read.
    const Bytes plain = MakeChainedVqt(4, 4, 0x8001, 0);
    // Its map is 8192 bytes. Whole, the file is refused for its size; one byte short, it is
    // refused for the map, which shows that the map's length is judged first.
    const Bytes wide = MakeChainedVqt(16384, 2, 0x8001, 0);
    const auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
    struct CASE {
        const char* pszName;
        Bytes file;
        READSTATUS nStatus;
        // nMapsInFile counts the maps the bytes have room for, whatever the flags say, while
        // nLevels counts those that are read. An 8 x 8 file with 4 bytes after level 0 has room
        // for level 1 but not level 2: two maps in the file, one level read, 4 bytes unread.
        int nLevels, nMapsInFile;
        std::uint64_t nUnread;
    };
    const CASE cases[] = {
        {"empty", {}, READ_VQT_HEADER, 0, 0, 0},
        {"10 bytes", cut(plain, 10), READ_VQT_HEADER, 0, 0, 0},
        {"the header alone", cut(plain, 20), READ_VQT_CODEBOOK, 0, 0, 0},
        {"codebook short", cut(plain, 2067), READ_VQT_CODEBOOK, 0, 0, 0},
        {"no map", cut(plain, 2068), READ_VQT_INDEX_MAP, 0, 0, 0},
        {"map short", cut(plain, 2071), READ_VQT_INDEX_MAP, 0, 0, 0},
        {"width 0", MakeChainedVqt(0, 4, 0x8001, 4), READ_VQT_INDEX_MAP, 0, 0, 0},
        {"height odd", MakeChainedVqt(4, 3, 0x8001, 4), READ_VQT_INDEX_MAP, 0, 0, 0},
        {"16384 x 2, its map whole", wide, READ_VQT_TOO_LARGE, 0, 0, 0},
        {"16384 x 2, its map short", cut(wide, wide.size() - 1), READ_VQT_INDEX_MAP, 0, 0, 0},
        {"4x4 without a chain", plain, READ_OK, 1, 1, 0},
        {"4x4 with its level 1", MakeChainedVqt(4, 4, 0x8001, 1), READ_OK, 2, 2, 0},
        {"4x4, level 1 and two bytes more", MakeChainedVqt(4, 4, 0x8001, 3), READ_OK, 2, 2, 2},
        {"2x2 flagged as a chain of one", MakeChainedVqt(2, 2, 0x8000, 0), READ_OK, 1, 1, 0},
        {"2x2 and three bytes more", MakeChainedVqt(2, 2, 0x8001, 3), READ_OK, 1, 1, 3},
        {"8x8 with its chain", MakeChainedVqt(8, 8, 0x8003, 5), READ_OK, 3, 3, 0},
        {"8x8 chain cut short", MakeChainedVqt(8, 8, 0x8003, 4), READ_OK, 1, 2, 4},
        {"8x8 chain not in the flags", MakeChainedVqt(8, 8, 0x8001, 5), READ_OK, 1, 3, 5},
        {"8x8 flags of a longer chain", MakeChainedVqt(8, 8, 0x8007, 5), READ_OK, 1, 3, 5},
        {"8x8 flags with a high bit more", MakeChainedVqt(8, 8, 0x18003, 5), READ_OK, 1, 3, 5},
        {"6x6 has no chain", MakeChainedVqt(6, 6, 0x8003, 5), READ_OK, 1, 1, 5},
        {"128x128 with its chain", MakeChainedVqt(128, 128, 0x803F, 1365), READ_OK, 7, 7, 0},
        {"128x128, seven maps, flags of none", MakeChainedVqt(128, 128, 0x8001, 1365), READ_OK, 1,
         7, 1365},
        {"1024x4 with its chain", MakeChainedVqt(1024, 4, 0x81FF, 511), READ_OK, 10, 10, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        VQTHEADER header = {};
        // A file shorter than the header leaves it zeroed, since copying would read past the end
        // of the data; the description then has to refuse by size.
        if (c.file.size() >= sizeof header) std::memcpy(&header, c.file.data(), sizeof header);
        const VQTLAYOUT layout = DescribeTextureFile(header, c.file.size());
        EXPECT_EQ(layout.nStatus, c.nStatus);
        EXPECT_EQ(layout.nLevels, c.nLevels);
        EXPECT_EQ(layout.nMapsInFile, c.nMapsInFile);
        EXPECT_EQ(layout.nUnreadBytes, c.nUnread);
        if (layout.nStatus == READ_OK) {
            // Checked for readable files only; the bytes read and unread have to add up to the
            // file, with none counted twice or missed.
            EXPECT_EQ(layout.nReadBytes + layout.nUnreadBytes, c.file.size());
        }

        const std::string in = m_dir.File("in.vqt"), out = m_dir.File("out.vqt");
        WriteBytes(in, c.file);
        CPelmorDoc doc;
        const READRESULT result = ReadDocumentFile(doc, in.c_str());
        // An assertion, because the checks below choose their path by this status.
        ASSERT_EQ(result.nStatus, layout.nStatus);
        if (result.nStatus == READ_VQT_TOO_LARGE) {
            EXPECT_EQ(result.nWidth, 16384);
            EXPECT_EQ(result.nValue, VQT_MAX_SIDE);
        }
        // A refused file left nothing to save, so the rest is for readable ones.
        if (!result.Ok()) continue;
        EXPECT_EQ(doc.GetLevelCount(), layout.nLevels);
        EXPECT_EQ(doc.m_bMipmapped != FALSE, layout.bChainRead);
        ASSERT_TRUE(Save(doc, out, false));
        const Bytes saved = ReadBytes(out);
        ASSERT_EQ(saved.size(), layout.nReadBytes);
        // Compares codebook and maps only. The header is left out, as its flags are written anew:
        // an 8 x 8 file flagged 0x8007 is read as one level.
        EXPECT_EQ(Bytes(saved.begin() + 20, saved.end()),
                  Bytes(c.file.begin() + 20, c.file.begin() + long(saved.size())));
    }
    EXPECT_TRUE(Messages().empty());
}

// Bit 15 is set throughout. A chain of n levels adds n - 1 low bits, so 8 levels give 0x7F and a
// chain of one gives none. Without a chain the result is 0x8001, whatever the count, the same as
// for a chain of two.
TEST(TextureFileFlags, LevelFieldFollowsTheChain) {
    EXPECT_EQ(TextureFileFlags(FALSE, 0), 0x8001u);
    EXPECT_EQ(TextureFileFlags(FALSE, 8), 0x8001u);
    EXPECT_EQ(TextureFileFlags(TRUE, 1), 0x8000u);
    EXPECT_EQ(TextureFileFlags(TRUE, 2), 0x8001u);
    EXPECT_EQ(TextureFileFlags(TRUE, 8), 0x807Fu);
    EXPECT_EQ(TextureFileFlags(TRUE, 10), 0x81FFu);
    EXPECT_EQ(TextureFileFlags(TRUE, 13), 0x8FFFu);
    // 13 levels already fill the field's 12 bits; 17 would need 16 and run into bit 15.
    EXPECT_EQ(TextureFileFlags(TRUE, 17), 0x8FFFu) << "cut to 12 bits";
}

TEST_F(TextureFile, PlainTextureLayoutAndRoundTrip) {
    std::vector<std::array<WORD, 4>> codebook(256);
    for (UINT k = 0; k < 256; ++k) {
        for (UINT t = 0; t < 4; ++t) codebook[k][t] = static_cast<WORD>(k * 0x0101 + t * 0x4000);
    }
    // Four words with eight different bytes, so that the file shows both the order of the texels
    // and the order of the bytes in each.
    codebook[5] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    auto pDoc = MakeTexture(256, 128, {}, codebook);
    // Set by hand, so that the check after the saves can see it cleared.
    pDoc->SetModifiedFlag(TRUE);
    const std::string a = m_dir.File("a.vqt"), b = m_dir.File("b.vqt");
    ASSERT_TRUE(Save(*pDoc, a, false));
    // Saved twice because the file's row and texel order differ from memory; a save that left the
    // document rearranged would write a different second file.
    ASSERT_TRUE(Save(*pDoc, b, false));
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(pDoc->IsModified()) << "a texture save clears the modified flag";

    const Bytes file = ReadBytes(a);
    // 20 for the header, 2048 for the codebook and 128 * 64 = 8192 indices.
    ASSERT_EQ(file.size(), 10260u);
    EXPECT_EQ(ReadBytes(b), file) << "every save writes the same bytes";
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'0', 't', 'q', 'v'}));
    EXPECT_EQ(Get32(file, 4), 128u) << "height stands first";
    EXPECT_EQ(Get32(file, 8), 256u);
    EXPECT_EQ(Get32(file, 12), 0x8001u);
    EXPECT_EQ(Get32(file, 16), 0u);
    // An entry is 8 bytes, so entry 5 starts 40 bytes into the codebook.
    EXPECT_EQ(Bytes(file.begin() + 20 + 40, file.begin() + 20 + 48),
              (Bytes{0xBC, 0x9A, 0xF0, 0xDE, 0x34, 0x12, 0x78, 0x56}))
        << "entry 5 as t2 t3 t0 t1, low byte first";
    // The map has 64 rows of 128 with the bottom one first in memory, so the top row starts at 63
    // * 128.
    EXPECT_EQ(file[2068], pDoc->m_pIndexMap[63 * 128]) << "first index: the top-left block";
    EXPECT_EQ(Bytes(file.begin() + 2068, file.end()), FileRows(pDoc->m_pIndexMap, 128, 64));
    EXPECT_EQ(pDoc->m_codebook[5][0], 0x1234) << "the document keeps memory order";

    auto pBack = Open(a);
    ASSERT_TRUE(pBack);
    EXPECT_EQ(pBack->GetDocKind(), DOC_TEXTURE);
    EXPECT_EQ(pBack->GetWidth(), 256);
    EXPECT_EQ(pBack->GetHeight(), 128);
    EXPECT_EQ(0, std::memcmp(pBack->m_codebook, pDoc->m_codebook, sizeof pDoc->m_codebook));
    EXPECT_EQ(0, std::memcmp(pBack->m_pIndexMap, pDoc->m_pIndexMap, 128 * 64));
    EXPECT_EQ(0, std::memcmp(pBack->GetBits(), pDoc->GetBits(), 256 * 128 * 2));
    EXPECT_EQ(0, std::memcmp(&pBack->m_dib, &pDoc->m_dib, sizeof pDoc->m_dib));
    EXPECT_FALSE(pBack->m_bMipmapped);
    EXPECT_EQ(pBack->m_compressor.GetLevelCount(), 0u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(TextureFile, MipmappedTextureWritesEveryLevelAndKeepsThemWhenReopened) {
    auto pDoc = MakeTexture(256, 256);
    AddMipChain(*pDoc);
    ASSERT_EQ(pDoc->m_nLevels, 8);
    const std::string path = m_dir.File("m.vqt");
    ASSERT_TRUE(Save(*pDoc, path, false));
    const Bytes file = ReadBytes(path);
    // 2068 bytes of header and codebook, then maps of 16384, 4096, 1024, 256, 64, 16, 4 and 1.
    ASSERT_EQ(file.size(), 23913u);
    EXPECT_EQ(Get32(file, 12), 0x807Fu);
    // Just past level 0; the levels follow one another with no gap, so the loop moves on by the
    // size of each map.
    size_t at = 2068 + 16384;
    for (UINT k = 1; k < 8; ++k) {
        SCOPED_TRACE(k);
        const UINT side = 256 >> k;
        const Bytes map = MipLevelMap(256, 256, k);
        // Each level is turned over by itself: its last memory row comes first, within that
        // level's own bytes.
        const Bytes rows = FileRows(map.data(), side / 2, side / 2);
        EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + rows.size()), rows);
        at += rows.size();
    }

    auto pBack = Open(path);
    ASSERT_TRUE(pBack);
    EXPECT_TRUE(pBack->m_bMipmapped);
    ASSERT_EQ(pBack->GetLevelCount(), 8);
    for (int k = 1; k < 8; ++k) {
        // Compared in memory order, without FileRows: reading has to undo the reversal that
        // writing made.
        const Bytes map = MipLevelMap(256, 256, UINT(k));
        EXPECT_EQ(Bytes(pBack->GetLevelIndexMap(k), pBack->GetLevelIndexMap(k) + map.size()), map)
            << k;
    }
    const std::string again = m_dir.File("again.vqt");
    ASSERT_TRUE(Save(*pBack, again, false));
    EXPECT_EQ(ReadBytes(again), file);
}

TEST_F(TextureFile, LongThinChainKeepsTwoTexelRows) {
    auto pDoc = MakeTexture(1024, 4);
    AddMipChain(*pDoc);
    ASSERT_EQ(pDoc->m_nLevels, 10);
    const std::string path = m_dir.File("thin.vqt");
    ASSERT_TRUE(Save(*pDoc, path, false));
    const Bytes file = ReadBytes(path);
    EXPECT_EQ(Get32(file, 12), 0x81FFu);
    // Level 0: 2 rows of 512; level 1: one row of 256; then 128 ... 1.
    ASSERT_EQ(file.size(), 2068u + 1024u + 256u + 255u);
    size_t at = 2068 + 1024;
    // Levels from 1 on are two texels high, one row of indices, so file order and memory order are
    // the same. n runs from 256 at level 1 to 1 at level 9.
    for (UINT k = 1, n = 256; k < 10; ++k, n /= 2) {
        EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + n), MipLevelMap(1024, 4, k)) << k;
        at += n;
    }
}

TEST_F(TextureFile, ForeignMagicOpensAndIsWrittenBack) {
    // The first four bytes are not the usual mark. The reader accepts them, and the document has
    // to keep them for the save to give the same file.
    const Bytes in = MakeVqt(4, 4, {1, 2, 3, 4}, "ABCD");
    const std::string path = m_dir.File("f.vqt");
    WriteBytes(path, in);
    auto pDoc = Open(path);
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(0, std::memcmp(pDoc->m_header.magic, "ABCD", 4));
    // File row 0 is the top row, memory row 1.
    EXPECT_EQ(Bytes(pDoc->m_pIndexMap, pDoc->m_pIndexMap + 4), (Bytes{3, 4, 1, 2}));
    EXPECT_EQ(pDoc->m_codebook[0][0], 2) << "file texels 0 1 2 3 are memory 2 3 0 1";
    const std::string out = m_dir.File("f2.vqt");
    ASSERT_TRUE(Save(*pDoc, out, false));
    EXPECT_EQ(ReadBytes(out), in);
}

TEST_F(TextureFile, SaveThatCannotCreateChangesNothing) {
    auto pDoc = MakeTexture(4, 4);
    pDoc->SetModifiedFlag(TRUE);
    // A copy from before the attempts, to show that a failed save leaves the codebook in memory
    // order.
    WORD codebook[256][4];
    std::memcpy(codebook, pDoc->m_codebook, sizeof codebook);
    // A folder with the file's own name makes creating fail for another reason than a missing
    // folder, so the reason in the message is seen to follow the error.
    std::filesystem::create_directory(m_dir.File("folder.vqt"));
    for (const auto& [path, why] :
         {std::pair<std::string, std::string>{m_dir.File("no/such/folder/x.vqt"),
                                              "No such file or directory"},
          {m_dir.File("folder.vqt"), "Is a directory"}}) {
        SCOPED_TRACE(path);
        m_ui.m_messages.clear();
        EXPECT_FALSE(Save(*pDoc, path, false));
        // Both values of the last argument have to fail alike, hence two equal messages below.
        EXPECT_FALSE(Save(*pDoc, path, true));
        EXPECT_EQ(Messages(), (std::vector<std::string>(
                                  2, "Error while trying to create file " + path + ": " + why)));
        EXPECT_TRUE(m_ui.m_dialogsShown.empty()) << "nothing is asked";
        EXPECT_TRUE(pDoc->IsModified());
        EXPECT_EQ(0, std::memcmp(codebook, pDoc->m_codebook, sizeof codebook));
    }
    // Only the folder made above is there; neither the file nor the missing folders were created.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"folder.vqt"}));
    EXPECT_FALSE(g_bDepthChosen);
}

TEST_F(TextureFile, TextureWithoutItsPictureSavesAsATextureOnly) {
    // The converter makes no picture for a texture it only saves as a texture
    // file; a failed picture allocation leaves the same state.
    auto pDoc = MakeTexture(8, 4);
    ASSERT_TRUE(Save(*pDoc, m_dir.File("with.vqt"), false));
    HeapFree(GetProcessHeap(), 0, pDoc->m_pBits);
    // Cleared at once, so that nothing later uses or frees the block a second time.
    pDoc->m_pBits = nullptr;
    ASSERT_TRUE(Save(*pDoc, m_dir.File("without.vqt"), false));
    // The file is made from codebook and map alone, so the missing picture changes no byte.
    EXPECT_EQ(ReadBytes(m_dir.File("without.vqt")), ReadBytes(m_dir.File("with.vqt")));
    g_bDepthChosen = TRUE;
    EXPECT_FALSE(Save(*pDoc, m_dir.File("picture.bmp"), true));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error while trying to create file " +
                                                   m_dir.File("picture.bmp")});
    // A refused picture save must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("picture.bmp")));
}

TEST_F(TextureFile, ReadOnlyFolderRefusesTheSave) {
    auto pDoc = MakeTexture(4, 4);
    const std::string folder = m_dir.File("ro");
    std::filesystem::create_directory(folder);
    // Known contents, so that the check at the end can tell whether the refused save touched the
    // file.
    WriteBytes(folder + "/old.vqt", Bytes{1, 2, 3});
    ::chmod(folder.c_str(), 0555);
    ::chmod(m_dir.Path().c_str(), 0755);
    // Dropping rights cannot be undone, so it happens in a child process. Its messages stay in its
    // own memory and are judged there; the exit code carries the verdict: 0 as expected, 1 the
    // save went through, 2 another message, 77 rights could not be dropped.
    const int rc = RunInChild([&] {
        // Root writes anywhere; the save runs as an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 77;
        m_ui.m_messages.clear();
        if (pDoc->OnSaveDocument((folder + "/old.vqt").c_str())) return 1;
        return Messages() == std::vector<std::string>{"Error while trying to create file " +
                                                      folder + "/old.vqt: Permission denied"}
                   ? 0
                   : 2;
    });
    if (rc == 77) GTEST_SKIP() << "cannot drop root rights here";
    EXPECT_EQ(rc, 0);
    // The disk is shared with the child, so the parent can check it: old contents intact, and no
    // further file left in the folder.
    EXPECT_EQ(ReadBytes(folder + "/old.vqt"), (Bytes{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}
