// Damaged files: every failure of the two readers gives its message, leaves
// no document and no open descriptor, and never reads or allocates past
// what the file holds. Every truncation of a valid file is refused.
#include <fcntl.h>
#include <unistd.h>

#include "filestest.h"

namespace {

// The %s is filled in by Format with the full path of the test file, and the result is compared as
// a whole string, so a change of wording in the reader needs the same change here.
const char* const FILE_HEADER = "Could not read the file header of %s";
const char* const INFO_HEADER = "Could not read file information on %s";
// A macro and not a constant, because the rows below paste a literal such as " (0 x 4 pixels)"
// straight after it, and only adjacent string literals join at compile time.
#define DIMENSION "Bitmap %s's has a demension that is greater than 1024 or not a power of two"
const char* const IMAGE_DATA = "Could not read the image information for %s";
const char* const SIGNATURE = "%s is not a bitmap: a BMP file begins with the letters BM";
// Also a macro for the sake of literal joining: it closes the messages for JPEG, PNG and unknown
// compression methods.
#define ONLY_RAW "; only uncompressed and RLE bitmaps can be opened"
// 54 is the 14-byte file header plus a 40-byte information header. A palette or masks that follow
// the headers push the first possible pixel byte further on, so an offset of 54 is refused for
// such files.
const char* const DAMAGED_AT_54 =
    "Bitmap %s is damaged: its pixels would begin at byte 54, inside its headers";
const char* const RUNS = "Bitmap %s is damaged: its run-length data goes past the picture";
// The three texture messages have no %s, unlike the bitmap ones. The truncation test still passes
// them through Format with a path, which then goes unused.
const char* const VQT_HEADER = "Unable to read the header from file";
const char* const VQT_CODEBOOK = "Unable to read code book from file";
const char* const VQT_MAP = "Unable to read Index Map from file";

// Fills a message that takes the file's path as its one argument. A message with a second value,
// such as the bit count, needs its own function.
std::string Format(const char* pszFormat, const std::string& name) {
    CString s;
    s.Format(pszFormat, name.c_str());
    return s.str();
}

// Builds the message for an unsupported depth, which takes a number as well as the path and so
// cannot go through Format.
std::string BitCountMessage(const std::string& name, int nBits) {
    CString s;
    s.Format(
        "Bitmap %s has %d bits per pixel; only bitmaps of 1, 4, 8, 16, 24 and 32 bits can be "
        "opened",
        name.c_str(), nBits);
    return s.str();
}

// Keeps the first n bytes. The argument is a copy, so the shared sample files stay whole. n must
// not exceed the size, since resize would then pad with zeros instead of cutting.
Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// Overwrites the little-endian offset of the pixels at bytes 10 to 13 of the file header and moves
// nothing else. With 102, byte 10 becomes 0x66 and the other three 0, while the pixels stay where
// they were.
Bytes WithPixelOffset(Bytes b, uint32_t offset) {
    b[10] = static_cast<uint8_t>(offset);
    b[11] = static_cast<uint8_t>(offset >> 8);
    b[12] = static_cast<uint8_t>(offset >> 16);
    b[13] = static_cast<uint8_t>(offset >> 24);
    return b;
}

// Replaces one byte; at must lie inside b, as the index is not checked. The rows use it on the
// compression field, bytes 30 to 33: 1 at byte 30 says RLE8, and 0x80 at byte 33, the field's top
// byte, gives method 0x80000000, which the message prints as 2147483648.
Bytes WithByte(Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
}

// Byte 14 is the low byte of the information header's own size. The three higher bytes keep their
// values, so sizes up to 255 can be set. The header itself does not grow: a larger size claims the
// bytes that follow it.
Bytes WithHeaderSize(Bytes b, uint8_t size) {
    return WithByte(b, 14, size);
}

// Rows of 4 pixels take 12 bytes and need no padding, so the file is 54 + 48 = 102 bytes long. The
// offsets 102 and 103 in the rows below are therefore the very end and one byte past it.
const Bytes BMP24 = MakeBmp(4, 4, 24, Bytes(48, 0x5A));
const Bytes BMP16 = MakeBmp(4, 4, 16, Bytes(32, 0xA5), Bytes(12, 0));  // masks: pixels at 66
// 20 header bytes, a 2048-byte codebook and one index for each 2 x 2 block: 2072 bytes in all.
// Hence the cuts at 2067, 2068 and 2071 below.
const Bytes VQT = MakeVqt(4, 4, {1, 2, 3, 4});
// Four entries make index 4 the first one past the palette. It must stay above the bitmaps that
// use it, because these constants are initialised in the order they are written.
const std::vector<uint32_t> GREYS = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
// 4 x 4 through four greys: plain rows, and one run of each grey a row.
const Bytes BMP8 =
    MakeBmpPalette(4, 4, 8, 0, GREYS, Bytes{0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1, 2, 2, 3, 3});
// Pairs of count and index; 0, 0 ends a line and 0, 1 ends the picture. The line end after the
// fourth row is accepted here, while a fifth one is refused as going past the picture.
const Bytes RLE8 =
    MakeBmpPalette(4, 4, 8, 1, GREYS, {4, 0, 0, 0, 4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 0, 1});
// Takes several paths of the decoder: 4, 0x01 is a run alternating indices 0 and 1, while 0, 4,
// 0x12, 0x30 gives the indices 1, 2, 3, 0 as they stand. The last row goes straight to the end of
// the picture without a line end.
const Bytes RLE4 = MakeBmpPalette(
    4, 4, 4, 2, GREYS, {4, 0x01, 0, 0, 0, 4, 0x12, 0x30, 0, 0, 4, 0x33, 0, 0, 4, 0x22, 0, 1});
// Each row is padded to 4 bytes and its four pixels sit in the top bits of the first: 0x50 is 0,
// 1, 0, 1.
const Bytes BMP1 = MakeBmpPalette(4, 4, 1, 0, {0, 0xFFFFFF},
                                  {0x50, 0, 0, 0, 0xA0, 0, 0, 0, 0xF0, 0, 0, 0, 0x00, 0, 0, 0});
// The 124-byte header holds the masks itself, so the pixels begin at 14 + 124 = 138, which is
// where the truncation test expects the message to change.
const Bytes BMP32 = MakeBmp32(2, 2, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                              {0x80112233, 0xFF445566, 0x00778899, 0x40AABBCC});

// An RLE8 4 x 4 picture of the given data.
Bytes Rle8(const Bytes& data) {
    // The palette is GREYS, so indices 0 to 3 are valid and a row can fail on its run-length data
    // alone.
    return MakeBmpPalette(4, 4, 8, 1, GREYS, data);
}

}  // namespace

// Adds to the common fixture one check of a refused file, shared by the table of single faults and
// the truncation loop. It can run many times within a test, since it resets the recorded messages
// and dialogs itself.
class BadInput : public FilesTest {
protected:
    // Opens bytes saved under name: the open must fail with exactly the
    // expected messages, ask nothing and leave no descriptor open.
    void ExpectRefused(const std::string& name, const Bytes& bytes,
                       const std::vector<std::string>& expected) {
        // Writes the bytes to disk and opens them through the fixture, so the whole path from file
        // to message is exercised. Its checks are non-fatal: one refusal can report several
        // differences, and the caller goes on unless it looks for failures itself.
        const std::string path = m_dir.File(name);
        WriteBytes(path, bytes);
        // Messages and dialogs gather in m_ui across opens; without clearing them, those of an
        // earlier case would be compared with this one's.
        m_ui.m_messages.clear();
        m_ui.m_dialogsShown.clear();
        // Counted just before the open, so that descriptors the test process already holds cancel
        // out in the comparison below.
        const int nFds = OpenFdCount();
        EXPECT_FALSE(Open(path));
        // The whole list is compared, so a second message fails the check as surely as a wrong or
        // absent one.
        EXPECT_EQ(Messages(), expected);
        EXPECT_TRUE(m_ui.m_dialogsShown.empty());
        EXPECT_EQ(OpenFdCount(), nFds);
    }
};

// Runs a table of files that each should fail for one stated reason. Where a file breaks more than
// one rule, the expected message also fixes which check comes first.
TEST_F(BadInput, EveryFailureHasItsMessage) {
    // Puts the path of bad.bmp into the message when the row is built. A row made with this
    // helper, or with bits or masks, must therefore name bad.bmp as its file, or the messages will
    // not match.
    auto bmp = [&](const Bytes& b, const char* pszMessage) {
        return std::pair<Bytes, std::string>(b, Format(pszMessage, m_dir.File("bad.bmp")));
    };
    // The 64 pixel bytes are too few for 4 x 4 pixels at 48 bits, which need 96. The expected
    // message is still the one about depth, so the depth must be checked before the amount of
    // data.
    auto bits = [&](int nBits) {
        return std::pair<Bytes, std::string>(
            MakeBmp(4, 4, static_cast<uint16_t>(nBits), Bytes(64, 1)),
            BitCountMessage(m_dir.File("bad.bmp"), nBits));
    };
    // strMasks continues the sentence just after "(red ", with the values in upper-case
    // hexadecimal as the reader prints them. A row with three masks expects alpha 0x0. Examples:
    // 0xFC00 and 0x07E0 share bit 0x0400, and 0x7C01 is two separate runs of bits.
    auto masks = [&](const std::vector<uint32_t>& m, const std::string& strMasks) {
        return std::pair<Bytes, std::string>(
            MakeBmp16(3, 56, m, {1, 2, 3, 4}),
            Format("Bitmap %s has colour masks that give no colours (red ", m_dir.File("bad.bmp")) +
                strMasks +
                "): each must be one run of bits within the pixel, and no two may overlap");
    };
    // Texture messages do not name the file, so the text is taken as it stands.
    auto vqt = [](const Bytes& b, const char* pszMessage) {
        return std::pair<Bytes, std::string>(b, pszMessage);
    };
    // The large sizes aim at the arithmetic. A 1024 square bitmap at 24 bits needs 3145728 bytes
    // where 48 are stored. Texture sides of 0x20000 give 0x10000 x 0x10000 blocks, a product of
    // 2^32 that would wrap to 0 in 32 bits and seem to fit. 0xFFFFFFFE is even, so a test for odd
    // sides does not catch it. In the 24-bit V5 row, the 84 extra bytes stretch the 40-byte header
    // to 124.
    struct Row {
        const char* name;
        const char* file;
        std::pair<Bytes, std::string> bytesAndMessage;
    } rows[] = {
        {"empty bitmap", "bad.bmp", bmp({}, FILE_HEADER)},
        {"file header short", "bad.bmp", bmp(Cut(BMP24, 13), FILE_HEADER)},
        {"info header missing", "bad.bmp", bmp(Cut(BMP24, 14), INFO_HEADER)},
        {"info header short", "bad.bmp", bmp(Cut(BMP24, 53), INFO_HEADER)},
        {"width 0", "bad.bmp", bmp(MakeBmp(0, 4, 24, Bytes(48)), DIMENSION " (0 x 4 pixels)")},
        {"width 3", "bad.bmp", bmp(MakeBmp(3, 4, 24, Bytes(48)), DIMENSION " (3 x 4 pixels)")},
        {"width huge", "bad.bmp",
         bmp(MakeBmp(INT32_MAX, 4, 24, Bytes(48)), DIMENSION " (2147483647 x 4 pixels)")},
        {"width negative", "bad.bmp",
         bmp(MakeBmp(-4, 4, 24, Bytes(48)), DIMENSION " (-4 x 4 pixels)")},
        {"top-down", "bad.bmp",
         bmp(MakeBmp(4, -4, 24, Bytes(48)), DIMENSION " (4 x 4 pixels, stored top-down)")},
        {"height 2048", "bad.bmp",
         bmp(MakeBmp(4, 2048, 24, Bytes(48)), DIMENSION " (4 x 2048 pixels)")},
        {"0 bits", "bad.bmp", bits(0)},
        {"2 bits", "bad.bmp", bits(2)},
        {"48 bits", "bad.bmp", bits(48)},
        {"65535 bits", "bad.bmp", bits(65535)},
        {"no pixels", "bad.bmp", bmp(Cut(BMP24, 54), IMAGE_DATA)},
        {"pixels one byte short", "bad.bmp", bmp(Cut(BMP24, BMP24.size() - 1), IMAGE_DATA)},
        {"pixels at the very end", "bad.bmp", bmp(WithPixelOffset(BMP24, 102), IMAGE_DATA)},
        {"pixel offset past the end", "bad.bmp", bmp(WithPixelOffset(BMP24, 103), IMAGE_DATA)},
        {"pixel offset huge", "bad.bmp", bmp(WithPixelOffset(BMP24, 0xFFFFFFFF), IMAGE_DATA)},
        {"pixel offset negative", "bad.bmp", bmp(WithPixelOffset(BMP24, 0x80000000), IMAGE_DATA)},
        {"1024 square with 48 pixel bytes", "bad.bmp",
         bmp(MakeBmp(1024, 1024, 24, Bytes(48)), IMAGE_DATA)},
        {"no BM signature", "bad.bmp", bmp(WithByte(BMP24, 0, 'X'), SIGNATURE)},
        {"a PNG named .bmp", "bad.bmp",
         bmp(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
             SIGNATURE)},
        {"a texture named .bmp", "bad.bmp", bmp(VQT, SIGNATURE)},
        {"RLE8 at 24 bits", "bad.bmp",
         bmp(WithByte(BMP24, 30, 1),
             "Bitmap %s is damaged: it says RLE8, which only 8-bit bitmaps have")},
        {"RLE4 at 8 bits", "bad.bmp",
         bmp(WithByte(BMP8, 30, 2),
             "Bitmap %s is damaged: it says RLE4, which only 4-bit bitmaps have")},
        {"bit fields at 24 bits", "bad.bmp",
         bmp(WithByte(BMP24, 30, 3),
             "Bitmap %s is damaged: it says bit fields, which only 16-bit and 32-bit bitmaps "
             "have")},
        {"JPEG", "bad.bmp", bmp(WithByte(BMP24, 30, 4), "Bitmap %s is compressed (JPEG)" ONLY_RAW)},
        {"PNG", "bad.bmp", bmp(WithByte(BMP24, 30, 5), "Bitmap %s is compressed (PNG)" ONLY_RAW)},
        {"unknown compression", "bad.bmp",
         bmp(WithByte(BMP24, 33, 0x80), "Bitmap %s is compressed (method 2147483648)" ONLY_RAW)},
        {"bit fields on a 16-bit V5 header with pixels at 54", "bad.bmp",
         bmp(WithPixelOffset(MakeBmp16(3, 124, {0x7C00, 0x03E0, 0x001F}, {1, 2, 3, 4}), 54),
             "Bitmap %s is damaged: its pixels would begin at byte 54, inside its headers")},
        {"24-bit V5 header with pixels at 54", "bad.bmp",
         bmp(WithPixelOffset(WithHeaderSize(MakeBmp(4, 4, 24, Bytes(48 + 84)), 124), 54),
             "Bitmap %s is damaged: its pixels would begin at byte 54, inside its headers")},
        {"pixels at 0", "bad.bmp",
         bmp(WithPixelOffset(BMP24, 0),
             "Bitmap %s is damaged: its pixels would begin at byte 0, inside its headers")},
        {"pixels among the masks", "bad.bmp",
         bmp(WithPixelOffset(MakeBmp16(3, 40, {0x7C00, 0x03E0, 0x001F}, {1, 2, 3, 4}), 62),
             "Bitmap %s is damaged: its pixels would begin at byte 62, inside its headers")},
        {"a palette with no room before the pixels", "bad.bmp",
         bmp(WithPixelOffset(BMP8, 54), DAMAGED_AT_54)},
        {"32-bit bit fields with no room for masks", "bad.bmp",
         bmp(WithPixelOffset(MakeBmp32(2, 2, 3, 40, {}, {1, 2, 3, 4}), 54), DAMAGED_AT_54)},
        {"a pixel past the palette", "bad.bmp",
         bmp(WithByte(BMP8, BMP8.size() - 1, 4),
             "Bitmap %s is damaged: its pixels name colours past its palette of 4")},
        {"a run past the palette", "bad.bmp",
         bmp(Rle8({4, 0, 0, 0, 4, 7, 0, 1}),
             "Bitmap %s is damaged: its pixels name colours past its palette of 4")},
        {"a run past the line's end", "bad.bmp", bmp(Rle8({3, 0, 2, 1, 0, 1}), RUNS)},
        {"indices past the line's end", "bad.bmp", bmp(Rle8({2, 0, 0, 3, 1, 1, 1, 0, 0, 1}), RUNS)},
        {"a run above the picture", "bad.bmp",
         bmp(Rle8({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}), RUNS)},
        {"a line end above the picture", "bad.bmp",
         bmp(Rle8({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), RUNS)},
        {"a move past the picture", "bad.bmp", bmp(Rle8({0, 2, 5, 0, 0, 1}), RUNS)},
        {"run-length data with no end", "bad.bmp", bmp(Rle8({4, 0, 0, 0}), IMAGE_DATA)},
        {"header of 64 bytes", "bad.bmp",
         bmp(WithHeaderSize(BMP24, 64),
             "Bitmap %s has an information header of 64 bytes, which no BMP file has")},
        {"header of 0 bytes", "bad.bmp",
         bmp(WithHeaderSize(BMP24, 0),
             "Bitmap %s has an information header of 0 bytes, which no BMP file has")},
        {"zero red mask", "bad.bmp",
         masks({0, 0x03E0, 0x001F}, "0x0, green 0x3E0, blue 0x1F, alpha 0x0")},
        {"overlapping masks", "bad.bmp",
         masks({0xFC00, 0x07E0, 0x001F}, "0xFC00, green 0x7E0, blue 0x1F, alpha 0x0")},
        {"a mask in two runs", "bad.bmp",
         masks({0x7C01, 0x03E0, 0x001C}, "0x7C01, green 0x3E0, blue 0x1C, alpha 0x0")},
        {"32-bit masks that overlap", "bad.bmp",
         std::pair<Bytes, std::string>(
             MakeBmp32(2, 2, 3, 56, {0xFF0000, 0x1FF00, 0xFF, 0xFF000000}, {1, 2, 3, 4}),
             Format("Bitmap %s has colour masks that give no colours (red ",
                    m_dir.File("bad.bmp")) +
                 "0xFF0000, green 0x1FF00, blue 0xFF, alpha 0xFF000000): each must be one run "
                 "of bits within the pixel, and no two may overlap")},
        {"a mask past 16 bits", "bad.bmp",
         masks({0x1F0000, 0x03E0, 0x001F}, "0x1F0000, green 0x3E0, blue 0x1F, alpha 0x0")},
        {"alpha over red", "bad.bmp",
         masks({0x7C00, 0x03E0, 0x001F, 0xC000}, "0x7C00, green 0x3E0, blue 0x1F, alpha 0xC000")},
        {"empty texture", "bad.vqt", vqt({}, VQT_HEADER)},
        {"texture of 10 bytes", "bad.vqt", vqt(Cut(VQT, 10), VQT_HEADER)},
        {"texture of 20 bytes", "bad.vqt", vqt(Cut(VQT, 20), VQT_CODEBOOK)},
        {"codebook short", "bad.vqt", vqt(Cut(VQT, 2067), VQT_CODEBOOK)},
        {"no index map", "bad.vqt", vqt(Cut(VQT, 2068), VQT_MAP)},
        {"index map short", "bad.vqt", vqt(Cut(VQT, 2071), VQT_MAP)},
        {"width 0", "bad.vqt", vqt(MakeVqt(0, 4, {1, 2, 3, 4}), VQT_MAP)},
        {"height 0", "bad.vqt", vqt(MakeVqt(4, 0, {1, 2, 3, 4}), VQT_MAP)},
        {"width odd", "bad.vqt", vqt(MakeVqt(3, 4, {1, 2, 3, 4}), VQT_MAP)},
        {"height odd", "bad.vqt", vqt(MakeVqt(4, 1, {1, 2, 3, 4}), VQT_MAP)},
        {"sides huge", "bad.vqt", vqt(MakeVqt(0xFFFFFFFE, 0xFFFFFFFE, {1, 2, 3, 4}), VQT_MAP)},
        {"map product past 32 bits", "bad.vqt",
         vqt(MakeVqt(0x20000, 0x20000, {1, 2, 3, 4}), VQT_MAP)},
        {"2048 square in a small file", "bad.vqt", vqt(MakeVqt(2048, 2048, Bytes(4096)), VQT_MAP)},
    };
    for (const Row& row : rows) {
        // Many rows share one file name, so the trace is what tells a failing row from the others.
        SCOPED_TRACE(row.name);
        ExpectRefused(row.file, row.bytesAndMessage.first, {row.bytesAndMessage.second});
    }
}

// Cuts each sample at every length from 0 to one byte short of whole, and expects a refusal whose
// message depends on which part of the file the cut falls in.
TEST_F(BadInput, EveryTruncationOfAValidFileIsRefused) {
    struct Sample {
        const char* file;
        Bytes bytes;
        // Must start at length 0 and rise, because the loop below keeps the last entry that n has
        // reached. For masks.bmp, IMAGE_DATA starts at 54 although the masks lie there: a cut
        // among them counts as missing image data. For v5.bmp the longer header moves that point
        // to 138.
        std::vector<std::pair<size_t, std::string>> messageFrom;  // from this length on
    } samples[] = {
        {"t24.bmp", BMP24, {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"t16.bmp", BMP16, {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"masks.bmp",
         MakeBmp16(3, 40, {0xF800, 0x07E0, 0x001F}, {1, 2, 3, 4}),
         {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"v5.bmp",
         MakeBmp16(3, 124, {0x7C00, 0x03E0, 0x001F, 0x8000}, {1, 2, 3, 4}),
         {{0, FILE_HEADER}, {14, INFO_HEADER}, {138, IMAGE_DATA}}},
        {"t8.bmp", BMP8, {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"rle8.bmp", RLE8, {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"rle4.bmp", RLE4, {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"t1.bmp", BMP1, {{0, FILE_HEADER}, {14, INFO_HEADER}, {54, IMAGE_DATA}}},
        {"t32.bmp", BMP32, {{0, FILE_HEADER}, {14, INFO_HEADER}, {138, IMAGE_DATA}}},
        {"t.vqt", VQT, {{0, VQT_HEADER}, {20, VQT_CODEBOOK}, {2068, VQT_MAP}}},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.file);
        // The whole file must open first, otherwise the refusals would prove nothing about
        // cutting. The lambda is called on the spot, so the file is written before Open receives
        // its path.
        ASSERT_TRUE(Open([&] {
            WriteBytes(m_dir.File(s.file), s.bytes);
            return m_dir.File(s.file);
        }()));
        // Stops short of the full size, because the complete file is valid and would open.
        for (size_t n = 0; n < s.bytes.size(); ++n) {
            SCOPED_TRACE(n);
            std::string expected;
            for (const auto& [from, message] : s.messageFrom) {
                // Later matches overwrite earlier ones. For t24.bmp, 53 bytes reach the entries at
                // 0 and 14 and expect INFO_HEADER; 54 bytes reach the third and expect IMAGE_DATA.
                if (n >= from) expected = Format(message.c_str(), m_dir.File(s.file));
            }
            ExpectRefused(s.file, Cut(s.bytes, n), {expected});
            // Ends the test at the first bad length, since one fault could otherwise repeat its
            // failure for thousands of cuts. The remaining samples are then not run.
            if (HasFailure()) return;
        }
    }
}

// Checks that a file whose size cannot be had is refused with a message of its own. The file holds
// nothing but zeros, so the expected text also shows that the size is asked for before the BM
// signature is looked at.
TEST_F(BadInput, FileTooLargeToSize) {
    // 4 GiB and more cannot be sized; a sparse file costs no space.
    const std::string path = m_dir.File("huge.bmp");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 1 << 32 is 4294967296, the first size that does not fit in 32 bits. The cast makes the shift
    // happen in off_t, as shifting a 32-bit int that far is undefined.
    const bool bSparse = ::ftruncate(fd, off_t(1) << 32) == 0;
    ::close(fd);
    // Some file systems refuse such a length, which says nothing about the reader, so the test is
    // skipped and not failed. The descriptor is already closed by then.
    if (!bSparse) GTEST_SKIP() << "no sparse files here";
    // Taken after the test has closed its own descriptor, so a difference at the end can only come
    // from the open.
    const int nFds = OpenFdCount();
    EXPECT_FALSE(Open(path));
    EXPECT_EQ(Messages(), (std::vector<std::string>{Format("Could not get the size of %s", path)}));
    EXPECT_EQ(OpenFdCount(), nFds);
}
