/*
 * Builds PNG files in memory for the tests. MakePng puts IHDR first, then the caller's chunks, the
 * deflated scanlines as IDAT and an empty IEND, and hands the list to PngOfChunks, which writes
 * the signature and frames each entry through PutChunk. The order and content of the chunks are
 * not checked, so malformed files can be laid out too.
 */
#include "support/pngfile.h"

#include <zlib.h>

namespace {

// PNG integers go most significant byte first: 0x0102 is appended as 00 00 01 02.
void PutBig32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
}

void PutChunk(Bytes& png, const std::string& strType, const Bytes& data) {
    PutBig32(png, std::uint32_t(data.size()));
    Bytes typed(strType.begin(), strType.end());
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    // The CRC covers type and data but not the length, so both are joined in typed first.
    PutBig32(png, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

}  // namespace

Bytes DeflatePng(const Bytes& raw) {
    uLongf nPacked = compressBound(uLong(raw.size()));
    Bytes packed(nPacked);
    compress(packed.data(), &nPacked, raw.data(), uLong(raw.size()));
    // compress has set nPacked to the length really used, which is at most the bound.
    packed.resize(nPacked);
    return packed;
}

Bytes PngHeader(std::uint32_t nWidth, std::uint32_t nHeight, int nDepth, int nColourType,
                bool bInterlaced) {
    Bytes ihdr;
    PutBig32(ihdr, nWidth);
    PutBig32(ihdr, nHeight);
    ihdr.insert(ihdr.end(), {std::uint8_t(nDepth), std::uint8_t(nColourType), 0, 0,
                             std::uint8_t(bInterlaced ? 1 : 0)});
    return ihdr;
}

Bytes PngOfChunks(const std::vector<std::pair<std::string, Bytes>>& chunks) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const auto& chunk : chunks) PutChunk(png, chunk.first, chunk.second);
    return png;
}

Bytes MakePng(std::uint32_t nWidth, std::uint32_t nHeight, int nDepth, int nColourType,
              bool bInterlaced, const Bytes& raw,
              const std::vector<std::pair<std::string, Bytes>>& chunks) {
    std::vector<std::pair<std::string, Bytes>> all = {
        {"IHDR", PngHeader(nWidth, nHeight, nDepth, nColourType, bInterlaced)}};
    all.insert(all.end(), chunks.begin(), chunks.end());
    all.push_back({"IDAT", DeflatePng(raw)});
    all.push_back({"IEND", {}});
    return PngOfChunks(all);
}
