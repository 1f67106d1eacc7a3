/*
 * Gives tests scratch folders, whole-file access and BMP files built in memory. MakeBmp lays out
 * the complete file with a 40-byte header and no compression; MakeBmpPalette and MakeBmp32 pass
 * their palette or masks as its extra bytes, then patch single header bytes at fixed offsets.
 * Those patches rely on the exact order of the Put16 and Put32 calls in MakeBmp.
 */
#include "support/testutil.h"

#include <fstream>
#include <iterator>
#include <random>

CTempDir::CTempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("pelmor-test-" + std::to_string(rd()));
        // create_directory returns false when the name already exists, so another number is drawn
        // until this object has made a folder of its own.
        if (std::filesystem::create_directory(m_path)) break;
    }
}

CTempDir::~CTempDir() {
    // A destructor must not throw, so permissions and remove_all report into ec, which is then
    // ignored.
    std::error_code ec;
    // A test may have made a folder read-only; give the rights back so it can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
    // A file that cannot be opened gives an empty result, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

Bytes MakeBmp(int32_t width, int32_t height, uint16_t bitCount, const Bytes& pixels,
              const Bytes& extra) {
    Bytes b;
    const uint32_t offset = 54 + static_cast<uint32_t>(extra.size());
    Put16(b, 0x4D42);
    Put32(b, offset + static_cast<uint32_t>(pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    // A negative height keeps its two's complement bits: -2 is stored as 0xFFFFFFFE.
    Put32(b, static_cast<uint32_t>(height));
    Put16(b, 1);
    Put16(b, bitCount);
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes MakeBmpPalette(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                     const std::vector<uint32_t>& palette, const Bytes& pixels) {
    Bytes entries;
    // Little-endian order turns 0xRRGGBB into the bytes blue, green, red, 0, as a BMP palette
    // entry needs.
    for (uint32_t c : palette) Put32(entries, c);
    Bytes b = MakeBmp(width, height, bits, pixels, entries);
    // Byte 30 is the low byte of biCompression (14 + 16) and 46 that of biClrUsed (14 + 32). A
    // palette of 256 entries gives 0 and 1 in bytes 46 and 47.
    b[30] = static_cast<uint8_t>(compression);
    b[46] = static_cast<uint8_t>(palette.size());
    b[47] = static_cast<uint8_t>(palette.size() >> 8);
    return b;
}

Bytes MakeBmp32(int32_t width, int32_t height, uint32_t compression, uint32_t headerSize,
                const std::vector<uint32_t>& masks, const std::vector<uint32_t>& words) {
    Bytes maskBytes, pixels;
    for (uint32_t m : masks) Put32(maskBytes, m);
    for (uint32_t w : words) Put32(pixels, w);
    // The masks count as part of a longer header, so they are padded with zeros to fill it: for
    // headerSize 56, three masks grow from 12 to 16 bytes and the pixels start at 54 + 16 = 70,
    // which is 14 + 56.
    if (headerSize > 40) maskBytes.resize(headerSize - 40, 0);
    Bytes b = MakeBmp(width, height, 32, pixels, maskBytes);
    b[14] = static_cast<uint8_t>(headerSize);
    b[30] = static_cast<uint8_t>(compression);
    return b;
}

std::vector<std::string> ScriptedUiTest::Messages() const {
    std::vector<std::string> out;
    for (const auto& m : m_ui.m_messages) out.push_back(m.strText);
    return out;
}
