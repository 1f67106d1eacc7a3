// The bitmap reader: packed rows, widening of 24-bit pixels, the pixel
// offset of the file header, the accepted sides, the 16-bit question and
// the lower-cased name in its messages.
#include <cstring>

#include "filestest.h"
#include "resources/resource.h"

namespace {

// The tests compare whole messages, so the wording and spelling here must match what the reader
// reports, letter for letter. The sides that follow in brackets are appended by each test.
const char* const DIMENSION_MESSAGE =
    "Bitmap %s's has a demension that is greater than 1024 or not a power of two";

// Fills the name into the single string conversion that pszFormat has to hold.
std::string Format(const char* pszFormat, const std::string& name) {
    CString s;
    s.Format(pszFormat, name.c_str());
    return s.str();
}

// Byte i is nStart + 13 * i, cut to 8 bits. As 13 is odd, all 256 values occur before the pattern
// repeats, so a shifted or swapped row shows up in a comparison.
Bytes Ramp(size_t n, int nStart = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(nStart + i * 13);
    return b;
}

}  // namespace

class BitmapReader : public FilesTest {};

TEST_F(BitmapReader, Reads24BitRowsPaddedOrPackedAndWidensEachPixel) {
    // Two rows of 6 bytes: padded to 8 as BMP writers write them, or packed
    // as earlier versions of this program wrote them. Bytes past the pixels
    // are ignored; a file too short for padded rows holds packed ones.
    const Bytes packed = {0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The 0xEE bytes are row padding; one of them in a pixel would show that the rows were split
    // at the wrong place.
    const Bytes padded = {0x10, 0x20, 0x30, 1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE};
    // Three more bytes make 15, one short of the 16 that padded rows need, so these rows must
    // still be taken as packed.
    Bytes packedAndMore = packed;
    packedAndMore.insert(packedAndMore.end(), {0xEE, 0xEE, 0xEE});
    Bytes paddedAndMore = padded;
    paddedAndMore.insert(paddedAndMore.end(), {0xEE, 0xEE, 0xEE});
    // Declared outside the loop because the header checks below look at the document opened last.
    std::unique_ptr<CPelmorDoc> pDoc;
    for (const Bytes& pixels : {packed, packedAndMore, padded, paddedAndMore}) {
        SCOPED_TRACE(pixels.size());
        WriteBytes(m_dir.File("a.bmp"), MakeBmp(2, 2, 24, pixels));
        pDoc = Open(m_dir.File("a.bmp"));
        ASSERT_TRUE(pDoc);
        EXPECT_TRUE(Messages().empty());
        EXPECT_TRUE(m_ui.m_dialogsShown.empty()) << "24-bit files ask nothing";
        EXPECT_EQ(pDoc->GetDocKind(), DOC_BITMAP);
        EXPECT_EQ(pDoc->m_nPixelFormat, PF_RGB888);
        DWORD px[4];
        std::memcpy(px, pDoc->GetBits(), sizeof px);
        // The file's bytes 10 20 30 keep their order and gain a fourth byte, 0x11. Read as a
        // little-endian DWORD that makes 0x11302010, with the last file byte, red, in bits 16 to
        // 23.
        EXPECT_EQ(px[0], 0x11302010u);
        EXPECT_EQ(px[1], 0x11030201u);
        EXPECT_EQ(px[2], 0x11060504u);
        EXPECT_EQ(px[3], 0x11090807u);
    }

    // The header describes the widened pixels in memory and not the 24-bit file: 32 bits each,
    // with masks, and 2 * 2 * 4 = 16 bytes of image.
    const BITMAPINFOHEADER& bih = pDoc->m_dib.bmiHeader;
    EXPECT_EQ(bih.biSize, 40u);
    EXPECT_EQ(bih.biWidth, 2);
    EXPECT_EQ(bih.biHeight, 2);
    EXPECT_EQ(bih.biPlanes, 1);
    EXPECT_EQ(bih.biBitCount, 32);
    EXPECT_EQ(bih.biCompression, BI_BITFIELDS);
    EXPECT_EQ(bih.biSizeImage, 16u);
    EXPECT_EQ(bih.biXPelsPerMeter, 2835) << "kept from the file";
    EXPECT_EQ(pDoc->m_dib.masks[0], 0xFF0000u);
    EXPECT_EQ(pDoc->m_dib.masks[1], 0x00FF00u);
    EXPECT_EQ(pDoc->m_dib.masks[2], 0x0000FFu);
    // Widening the pixels on load does not count as a change by the user.
    EXPECT_FALSE(pDoc->IsModified());
}

TEST_F(BitmapReader, AcceptsPowerOfTwoSidesUpTo1024Only) {
    struct Case {
        int32_t w, h;
        bool bAccepted;
    } cases[] = {
        {1, 1, true},      {1024, 1024, true},  {1, 1024, true},
        {640, 480, false}, {1024, 2048, false}, {4, -4, false},
        {0, 4, false},     {768, 2, false},     {2, INT32_MIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        m_ui.m_messages.clear();
        // Accepted files get exactly their packed pixels. Refused ones get 48 bytes whatever their
        // sides, far too few for 640 x 480, yet the message must be about the sides. For 4 x -4
        // the 48 bytes are the whole picture, so only the negative height can refuse it.
        const size_t n = c.bAccepted ? size_t(c.w) * c.h * 3 : 48;
        const std::string path = m_dir.File("side.bmp");
        WriteBytes(path, MakeBmp(c.w, c.h, 24, Bytes(n, 0x40)));
        auto pDoc = Open(path);
        EXPECT_EQ(pDoc != nullptr, c.bAccepted);
        if (c.bAccepted) {
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ(pDoc->GetWidth(), c.w);
            EXPECT_EQ(pDoc->GetHeight(), c.h);
        } else {
            // Widened before the sign is turned, because -INT32_MIN does not fit in 32 bits. That
            // case must be reported as 2147483648.
            const long long h = c.h;
            // A height of -4 gives " (4 x 4 pixels, stored top-down)": the size without its sign,
            // and the sign in words.
            const std::string strSides = " (" + std::to_string(c.w) + " x " +
                                         std::to_string(h < 0 ? -h : h) + " pixels" +
                                         (h < 0 ? ", stored top-down)" : ")");
            EXPECT_EQ(Messages(),
                      (std::vector<std::string>{Format(DIMENSION_MESSAGE, path) + strSides}));
        }
    }
}

TEST_F(BitmapReader, SixteenBitAsksTheFormatAndKeepsThePixelBytes) {
    // The start value mixes the top bits of the 16-bit words: the first word is 0x8E81 with the
    // bit set, while the sixth has the high byte 0x10 with the bit clear. Were they all alike, the
    // reader would treat the pixels as opaque and the bytes could change.
    const Bytes pixels = Ramp(256 * 256 * 2, 0x81);
    const std::string path = m_dir.File("a16.bmp");
    WriteBytes(path, MakeBmp(256, 256, 16, pixels));

    // A plain BI_RGB file is 5-5-5: the dialog offers RGB 1555, and top bits
    // set in some pixels and clear in others stay as their opacity.
    auto p1555 = Open(path);
    ASSERT_TRUE(p1555);
    EXPECT_EQ(m_ui.m_dialogsShown, (std::vector<UINT>{IDD_BITMAPTYPE}));
    EXPECT_EQ(p1555->m_nPixelFormat, PF_RGB1555);
    EXPECT_EQ(p1555->m_dib.masks[0], 0x7C00u);
    EXPECT_EQ(p1555->m_dib.masks[1], 0x03E0u);
    EXPECT_EQ(p1555->m_dib.masks[2], 0x001Fu);
    EXPECT_EQ(0, std::memcmp(p1555->GetBits(), pixels.data(), pixels.size()))
        << "the opacity bit stays";

    // Queued before the file is opened, since the dialog is answered during Open. Choice 1 is RGB
    // 565, choice 0 is RGB 1555.
    m_ui.m_dialogAnswers.push_back({IDOK, 1});
    auto p565 = Open(path);
    ASSERT_TRUE(p565);
    EXPECT_EQ(p565->m_nPixelFormat, PF_RGB565);
    // For a file without masks the choice changes only how the words are interpreted: the masks
    // differ from those above, while the pixel bytes compared below are the same.
    EXPECT_EQ(p565->m_dib.masks[0], 0xF800u);
    EXPECT_EQ(p565->m_dib.masks[1], 0x07E0u);
    EXPECT_EQ(p565->m_dib.masks[2], 0x001Fu);
    EXPECT_EQ(p565->m_dib.bmiHeader.biBitCount, 16);
    EXPECT_EQ(p565->m_dib.bmiHeader.biSizeImage, 131072u);
    EXPECT_EQ(0, std::memcmp(p565->GetBits(), pixels.data(), pixels.size()))
        << "the bytes as they stand, in the form chosen";
    EXPECT_TRUE(Messages().empty());

    // The same file one byte short.
    Bytes file = MakeBmp(256, 256, 16, pixels);
    // Rows of 512 bytes need no padding, so the padded and the packed size are both 131072, and
    // 131071 bytes satisfy neither.
    file.pop_back();
    WriteBytes(path, file);
    // The two successful opens above each left an entry here, which would spoil the check that
    // this open asks nothing.
    m_ui.m_dialogsShown.clear();
    EXPECT_FALSE(Open(path));
    EXPECT_EQ(
        Messages(),
        (std::vector<std::string>{Format("Could not read the image information for %s", path)}));
    EXPECT_TRUE(m_ui.m_dialogsShown.empty()) << "asked only after all pixels were read";
}

// Each case goes through a file, a queued dialog answer and Open, and then the four stored words
// are compared. The first two arguments of MakeBmp16 are the compression value (0, 3 or 6) and the
// header size, followed by the masks and the pixels.
TEST_F(BitmapReader, SixteenBitMasksGiveTheColoursAndOfferTheirForm) {
    using W = std::vector<uint16_t>;
    const W rgb555 = {0x7C00, 0x03E0, 0x801F, 0x0000};  // red, green, blue (top bit set), black
    const W rgb444 = {0x0F00, 0x00F0, 0x000F, 0x0888};  // red, green, blue, mid grey
    // The alpha digits F, 7, 8 and 0 lie on both sides of the middle. Reduced to one opacity bit,
    // F and 8 set it, 7 and 0 clear it.
    const W argb4444 = {0xFF00, 0x70F0, 0x800F, 0x0888};
    const W bgr565 = {0x001F, 0x07E0, 0xF800, 0x0000};  // red, green, blue, black
    struct CASE {
        const char* pszName;
        Bytes file;
        int nAnswer;  // -1: take what the dialog offers
        int nFormat;
        // Mid grey shows the rounding: 8 of 15 becomes 8 * 31 / 15 = 16.5, so 17, in five bits and
        // 8 * 63 / 15 = 33.6, so 34, in six. That gives 0x8C51 as RGB 565 and 0x4631 as RGB 1555,
        // or 0xC631 when opaque.
        W expected;
    } const cases[] = {
        // With no alpha mask the top bit is no opacity: every pixel is opaque.
        {"5-5-5 masks",
         MakeBmp16(3, 40, {0x7C00, 0x03E0, 0x001F}, rgb555),
         -1,
         PF_RGB1555,
         {0xFC00, 0x83E0, 0x801F, 0x8000}},
        {"5-5-5 masks in a 124-byte header",
         MakeBmp16(3, 124, {0x7C00, 0x03E0, 0x001F}, rgb555),
         -1,
         PF_RGB1555,
         {0xFC00, 0x83E0, 0x801F, 0x8000}},
        {"5-5-5 and alpha 8000 in a 124-byte header",
         MakeBmp16(3, 124, {0x7C00, 0x03E0, 0x001F, 0x8000}, rgb555), -1, PF_RGB1555, rgb555},
        {"alpha bit fields with four masks",
         MakeBmp16(6, 40, {0x7C00, 0x03E0, 0x001F, 0x8000}, rgb555), -1, PF_RGB1555, rgb555},
        {"alpha bit fields with three masks",
         MakeBmp16(6, 40, {0x7C00, 0x03E0, 0x001F}, rgb555),
         -1,
         PF_RGB1555,
         {0xFC00, 0x83E0, 0x801F, 0x8000}},
        {"5-6-5 masks", MakeBmp16(3, 40, {0xF800, 0x07E0, 0x001F}, rgb555), -1, PF_RGB565, rgb555},
        // Other layouts are read in their own colours, rounded to 5 and 6 bits.
        {"4-4-4 masks",
         MakeBmp16(3, 40, {0x0F00, 0x00F0, 0x000F}, rgb444),
         -1,
         PF_RGB565,
         {0xF800, 0x07E0, 0x001F, 0x8C51}},
        {"4-4-4-4 with alpha",
         MakeBmp16(3, 56, {0x0F00, 0x00F0, 0x000F, 0xF000}, argb4444),
         -1,
         PF_RGB1555,
         {0xFC00, 0x03E0, 0x801F, 0x4631}},
        {"blue-green-red 5-6-5",
         MakeBmp16(3, 108, {0x001F, 0x07E0, 0xF800}, bgr565),
         -1,
         PF_RGB565,
         {0xF800, 0x07E0, 0x001F, 0x0000}},
        // The user's form holds the colours the masks give.
        {"5-5-5 opened as RGB 565",
         MakeBmp16(3, 40, {0x7C00, 0x03E0, 0x001F}, rgb555),
         1,
         PF_RGB565,
         {0xF800, 0x07E0, 0x001F, 0x0000}},
        {"4-4-4 opened as RGB 1555",
         MakeBmp16(3, 40, {0x0F00, 0x00F0, 0x000F}, rgb444),
         0,
         PF_RGB1555,
         {0xFC00, 0x83E0, 0x801F, 0xC631}},
        // BI_RGB is 5-5-5, opaque unless the top bits mark some pixels and
        // not others; the bytes as they stand in whichever form is chosen.
        {"BI_RGB, top bits mixed", MakeBmp16(0, 40, {}, rgb555), -1, PF_RGB1555, rgb555},
        {"BI_RGB, top bits clear",
         MakeBmp16(0, 40, {}, {0x7C00, 0x03E0, 0x001F, 0x0000}),
         -1,
         PF_RGB1555,
         {0xFC00, 0x83E0, 0x801F, 0x8000}},
        {"BI_RGB, top bits set",
         MakeBmp16(0, 40, {}, {0xFC00, 0x83E0, 0x801F, 0x8000}),
         -1,
         PF_RGB1555,
         {0xFC00, 0x83E0, 0x801F, 0x8000}},
        {"BI_RGB, RGB 565 chosen", MakeBmp16(0, 40, {}, rgb555), 1, PF_RGB565, rgb555},
        {"5-5-5 bytes without bit fields", MakeBmp16(0, 40, {0x7C00, 0x03E0, 0x001F}, rgb555), -1,
         PF_RGB1555, rgb555},
        // Bit fields without masks: this program's earlier files, RGB 565.
        {"bit fields without masks, as earlier versions wrote", MakeBmp16(3, 40, {}, rgb555), -1,
         PF_RGB565, rgb555},
        {"bit fields without masks, RGB 1555 chosen", MakeBmp16(3, 40, {}, rgb555), 0, PF_RGB1555,
         rgb555},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(m_dir.File("m.bmp"), c.file);
        // Cleared for each case, so that the check below proves one question per file, even where
        // the masks already settle the layout.
        m_ui.m_dialogsShown.clear();
        m_ui.m_dialogAnswers.push_back({IDOK, c.nAnswer});
        auto pDoc = Open(m_dir.File("m.bmp"));
        ASSERT_TRUE(pDoc);
        EXPECT_EQ(m_ui.m_dialogsShown, std::vector<UINT>{IDD_BITMAPTYPE}) << "always asked";
        EXPECT_EQ(pDoc->m_nPixelFormat, c.nFormat);
        const auto* pWords = reinterpret_cast<const uint16_t*>(pDoc->GetBits());
        EXPECT_EQ(W(pWords, pWords + 4), c.expected);
        // The green mask tells the two forms apart: five bits in RGB 1555, six in RGB 565.
        EXPECT_EQ(pDoc->m_dib.masks[1], c.nFormat == PF_RGB1555 ? 0x03E0u : 0x07E0u);
    }
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BitmapReader, SixteenBitRowsOfOnePixelPaddedOrPacked) {
    const Bytes packed = {1, 2, 3, 4, 5, 6, 7, 8};  // four rows of one pixel
    // A row of one pixel is 2 bytes, padded to 4, so the file holds 16 bytes of rows where the
    // packed one holds 8.
    const Bytes padded = {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 7, 8, 0, 0};
    for (const Bytes& pixels : {packed, padded}) {
        SCOPED_TRACE(pixels.size());
        WriteBytes(m_dir.File("thin.bmp"), MakeBmp(1, 4, 16, pixels));
        // RGB 565 keeps the words as they stand. In RGB 1555 their top bits, clear in all four,
        // would be set to make the pixels opaque, and the comparison would fail.
        m_ui.m_dialogAnswers.push_back({IDOK, 1});
        auto pDoc = Open(m_dir.File("thin.bmp"));
        ASSERT_TRUE(pDoc);
        EXPECT_EQ(Bytes(pDoc->GetBits(), pDoc->GetBits() + 8), packed);
    }
}

TEST_F(BitmapReader, TakesPixelsFromTheOffsetTheFileHeaderGives) {
    // The words have mixed top bits (the first is 0x1205, the sixth has the high byte 0x94), so
    // the form the dialog offers leaves the bytes alone.
    const Bytes pixels = Ramp(4 * 4 * 2, 5);
    // The masks 0xF800, 0x07E0 and 0x001F as little-endian DWORDs. These 12 bytes stand between
    // header and pixels, and would come back as pixels if the reader ignored the offset.
    const Bytes masks = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    struct Case {
        const char* name;
        // The second case puts 84 filler bytes before the pixels, the difference between a
        // 124-byte and a 40-byte header.
        Bytes file;
    } cases[] = {
        {"masks after the header", MakeBmp(4, 4, 16, pixels, masks)},
        {"a 124-byte header's worth before the pixels", MakeBmp(4, 4, 16, pixels, Bytes(84, 0x77))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(m_dir.File("o.bmp"), c.file);
        auto pDoc = Open(m_dir.File("o.bmp"));
        ASSERT_TRUE(pDoc);
        EXPECT_EQ(Bytes(pDoc->GetBits(), pDoc->GetBits() + pixels.size()), pixels);
    }
}

TEST_F(BitmapReader, CancelLeavesNoDocumentNoMessageAndNoOpenFile) {
    WriteBytes(m_dir.File("c.bmp"), MakeBmp(2, 2, 16, Bytes(8, 1)));
    // Counted after the file is written and before it is opened, so a handle kept after Cancel
    // makes the later count higher.
    const int nFds = OpenFdCount();
    m_ui.m_dialogAnswers.push_back({IDCANCEL, -1});
    EXPECT_FALSE(Open(m_dir.File("c.bmp")));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OpenFdCount(), nFds);
}

TEST_F(BitmapReader, KindComesFromTheLastThreeLettersInAnyCase) {
    const std::string upper = m_dir.File("Wall.BMP");
    WriteBytes(upper, MakeBmp(2, 2, 24, Bytes(12, 9)));
    auto pDoc = Open(upper);
    ASSERT_TRUE(pDoc);
    EXPECT_EQ(pDoc->GetDocKind(), DOC_BITMAP);

    WriteBytes(m_dir.File("Wallxbmp"), MakeBmp(2, 2, 24, Bytes(12, 9)));
    EXPECT_TRUE(Open(m_dir.File("Wallxbmp"))) << "no dot is looked for";

    // Three is not a power of two, so this open fails and produces a message in which the spelling
    // of the name can be checked.
    WriteBytes(upper, MakeBmp(3, 2, 24, Bytes(18, 9)));
    EXPECT_FALSE(Open(upper));
    std::string lower = upper;
    // The whole path is lowered, folders included, as the message shows it. The cast matters
    // because tolower is undefined for negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{Format(DIMENSION_MESSAGE, lower) + " (3 x 2 pixels)"}));
}

TEST_F(BitmapReader, OtherNamesOpenNothing) {
    // The contents are a valid bitmap, so the name alone decides that nothing is opened.
    WriteBytes(m_dir.File("notes.txt"), MakeBmp(2, 2, 24, Bytes(12, 9)));
    const int nFds = OpenFdCount();
    EXPECT_FALSE(Open(m_dir.File("notes.txt")));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OpenFdCount(), nFds);

    EXPECT_FALSE(Open(m_dir.File("missing.txt")));
    ASSERT_EQ(Messages().size(), 1u) << "only the base class speaks";
    // rfind with position 0 tests for a prefix; whatever follows the path in the message is not
    // checked.
    EXPECT_EQ(Messages()[0].rfind("Cannot open " + m_dir.File("missing.txt"), 0), 0u);
}
