// The PNG reader's own path for 8-bit RGB and RGBA files gives libspng's
// pixels and refusals: every filter, image data in one chunk or many,
// chunks before and after it, and files damaged in the ways that path
// leaves to libspng.
#include <cstring>

#include "files/png.h"
#include "files/readstatus.h"
#include "filestest.h"
#include "support/pictures.h"
#include "support/pngfile.h"

namespace {

using CHUNKS = std::vector<std::pair<std::string, Bytes>>;

// A w x h picture's scanlines, each with its filter (0 to 4 in turn), of
// noisy bytes: the filters are applied by the reader only, as undoing them
// is what is tested.
Bytes Scanlines(uint32_t nWidth, uint32_t nHeight, int nChannels, uint64_t nSeed) {
    // Each row is one filter byte and then nWidth * nChannels sample bytes. For 32 x 16 RGB that
    // is 16 rows of 97 bytes, 1552 in all.
    CTestRandom random(nSeed);
    Bytes raw;
    for (uint32_t y = 0; y < nHeight; ++y) {
        // Sixteen rows use filter 0 four times and filters 1 to 4 three times each.
        raw.push_back(uint8_t(y % 5));
        for (uint32_t i = 0; i < nWidth * uint32_t(nChannels); ++i)
            raw.push_back(uint8_t(random.Below(256)));
    }
    return raw;
}

// The zlib stream split across IDAT chunks of at most nPiece bytes.
CHUNKS ImageData(const Bytes& packed, size_t nPiece) {
    CHUNKS chunks;
    // With 700 bytes and nPiece 300 the chunks hold 300, 300 and 100. nPiece must not be 0, or i
    // would stand still.
    for (size_t i = 0; i < packed.size(); i += nPiece)
        chunks.push_back(
            {"IDAT", Bytes(packed.begin() + long(i),
                           packed.begin() + long(std::min(packed.size(), i + nPiece)))});
    return chunks;
}

Bytes Png(int nColourType, const CHUNKS& before, const CHUNKS& data, const CHUNKS& after) {
    // The header is fixed at 32 x 16 and 8 bits, so colour type 6 calls for 16 rows of 129 bytes
    // once unpacked.
    CHUNKS all = {{"IHDR", PngHeader(32, 16, 8, nColourType)}};
    all.insert(all.end(), before.begin(), before.end());
    all.insert(all.end(), data.begin(), data.end());
    all.insert(all.end(), after.begin(), after.end());
    all.push_back({"IEND", {}});
    return PngOfChunks(all);
}

}  // namespace

// Picks the decoder by hand, so that libspng's own result serves as the expected one and the cases
// need not state any pixels or messages.
class PlainPng : public FilesTest {
protected:
    READRESULT Read(const Bytes& file, PNGDECODER nDecoder, CPelmorDoc& doc) {
        // The file is written and opened anew on each call, so the second decoder starts at its
        // first byte too.
        const std::string path = m_dir.File("p.png");
        WriteBytes(path, file);
        HANDLE hFile = OpenFileForRead(path.c_str());
        const READRESULT result = ReadPngFile(doc, hFile, DWORD(file.size()), nDecoder);
        CloseHandle(hFile);
        return result;
    }
    // Both decoders on one file: the same status, message and document.
    void ExpectSameAsLibrary(const Bytes& file) {
        CPelmorDoc fast, library;
        const READRESULT a = Read(file, PNG_DECODER_FASTEST, fast);
        const READRESULT b = Read(file, PNG_DECODER_LIBRARY, library);
        EXPECT_EQ(a.nStatus, b.nStatus);
        EXPECT_EQ(ReadStatusMessage(a, "p.png").str(), ReadStatusMessage(b, "p.png").str());
        EXPECT_EQ(a.nSoftAlpha, b.nSoftAlpha);
        // Documents are compared only if both reads succeeded. After a refusal, the checks above
        // are the whole test.
        if (!a.Ok() || !b.Ok()) return;
        EXPECT_EQ(fast.m_nPixelFormat, library.m_nPixelFormat);
        const size_t nBytes = library.m_dib.bmiHeader.biSizeImage;
        // The sizes must match before memcmp reads nBytes from both buffers. A failed ASSERT
        // leaves this helper only, not the test that called it.
        ASSERT_EQ(fast.m_dib.bmiHeader.biSizeImage, nBytes);
        EXPECT_EQ(0, std::memcmp(fast.GetBits(), library.GetBits(), nBytes));
        EXPECT_EQ(0, std::memcmp(&fast.m_dib, &library.m_dib, sizeof fast.m_dib));
    }
};

TEST_F(PlainPng, GivesLibspngsPixelsAndRefusals) {
    // The lower-case first letter marks a chunk as ancillary, so a decoder may skip it. gAMA and
    // pHYs belong before the image data, while tEXt and tIME may follow it.
    const CHUNKS texts = {{"tEXt", {'a', 0, 'b'}}, {"tIME", {7, 234, 12, 19, 17, 0, 0}}};
    const CHUNKS before = {{"gAMA", {0, 0, 0xB1, 0x8F}}, {"pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}}};
    for (int nColourType : {2, 6}) {
        const int nChannels = nColourType == 2 ? 3 : 4;
        const Bytes packed = DeflatePng(Scanlines(32, 16, nChannels, uint64_t(nColourType)));
        // A zlib stream ends in a four-byte Adler-32, so cutting six bytes also takes the last two
        // of the compressed data.
        Bytes shortData(packed.begin(), packed.end() - 6);
        Bytes longData = packed;
        longData.insert(longData.end(), {1, 2, 3});
        Bytes badAdler = packed;
        // Only the checksum is changed here; the compressed data before it stays whole.
        badAdler.back() ^= 1;
        struct CASE {
            const char* pszName;
            Bytes file;
        } const cases[] = {
            {"one IDAT", Png(nColourType, {}, ImageData(packed, packed.size()), {})},
            {"IDATs of 100 bytes, chunks about them",
             Png(nColourType, before, ImageData(packed, 100), texts)},
            {"an empty IDAT among them", Png(nColourType, {},
                                             [&] {
                                                 CHUNKS c = ImageData(packed, 300);
                                                 // Noise hardly compresses, so pieces of 300 bytes
                                                 // give several chunks and position 1 lies between
                                                 // two IDATs.
                                                 c.insert(c.begin() + 1, {"IDAT", {}});
                                                 return c;
                                             }(),
                                             {})},
            // Left to libspng, which says what it thinks of them.
            {"image data cut short", Png(nColourType, {}, ImageData(shortData, 200), {})},
            {"image data with bytes left over", Png(nColourType, {}, ImageData(longData, 200), {})},
            {"a bad Adler-32", Png(nColourType, {}, ImageData(badAdler, 200), {})},
            {"IDAT after another chunk", Png(nColourType, {},
                                             [&] {
                                                 CHUNKS c = ImageData(packed, 300);
                                                 // PNG wants its IDAT chunks in an unbroken run,
                                                 // which this tEXt interrupts.
                                                 c.insert(c.begin() + 1, {"tEXt", {'a', 0, 'b'}});
                                                 return c;
                                             }(),
                                             {})},
            {"an unknown critical chunk after the pixels",
             Png(nColourType, {}, ImageData(packed, 300), {{"ABCD", {1}}})},
            {"a bad CRC in IDAT",
             [&] {
                 Bytes b = Png(nColourType, {}, ImageData(packed, 300), {});
                 // The signature (8) and the IHDR chunk (25) take 33 bytes, and the IDAT's length
                 // and type 8 more. This is therefore byte 20 of the first IDAT's data, changed
                 // after its CRC was stored.
                 b[33 + 8 + 20] ^= 0x40;
                 return b;
             }()},
            {"no IEND",
             [&] {
                 Bytes b = Png(nColourType, {}, ImageData(packed, 300), {});
                 // An empty IEND is 12 bytes: length, type and CRC, four each.
                 b.resize(b.size() - 12);
                 return b;
             }()},
        };
        for (const CASE& c : cases) {
            SCOPED_TRACE(std::to_string(nColourType) + ": " + c.pszName);
            ExpectSameAsLibrary(c.file);
        }
    }
}

TEST_F(PlainPng, EveryTruncationIsRefusedAsLibspngRefusesIt) {
    const Bytes packed = DeflatePng(Scanlines(8, 4, 4, 9));
    const Bytes file = Png(6, {}, ImageData(packed, 40), {{"tEXt", {'k', 0, 'v'}}});
    // Starts at 8 so that the PNG signature is whole in every cut.
    for (size_t n = 8; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        CPelmorDoc doc;
        // Refusal is checked by itself, as the comparison below would also pass if both decoders
        // accepted the file.
        EXPECT_FALSE(
            Read(Bytes(file.begin(), file.begin() + long(n)), PNG_DECODER_FASTEST, doc).Ok());
        ExpectSameAsLibrary(Bytes(file.begin(), file.begin() + long(n)));
        // Stops at the first length that fails, rather than repeating much the same failure for
        // each one after it.
        if (HasFailure()) return;
    }
}
