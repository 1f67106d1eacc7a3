#pragma once
// Shared test helpers: a scratch folder per test, whole-file reads and
// writes, BMP bytes built in memory, and a scripted UI installed for the
// test's thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/ui.h"

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it when the test ends.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

void WriteBytes(const std::string& path, const Bytes& bytes);
Bytes ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

// A BMP file: 14-byte file header (pixel offset 54 + extra.size()), 40-byte
// info header with the given fields, the extra bytes, then the pixels.
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bitCount, const Bytes& pixels,
              const Bytes& extra = {});

// A w x h BMP of nBits (1, 4 or 8) through a palette of 0xRRGGBB colours,
// 4 bytes an entry after the 40-byte header, biClrUsed its length; the
// pixel bytes as given (padded rows, or run-length data for compression 1
// or 2).
Bytes MakeBmpPalette(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                     const std::vector<uint32_t>& palette, const Bytes& pixels);

// A w x h 32-bit BMP of the given pixel words, bottom row first, with the
// given compression; the masks stand in a header of headerSize bytes (52 or
// more), else right after the 40-byte one.
Bytes MakeBmp32(int32_t width, int32_t height, uint32_t compression, uint32_t headerSize,
                const std::vector<uint32_t>& masks, const std::vector<uint32_t>& words);

// Little-endian appends.
void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);

// Installs a scripted UI for the calling thread for the fixture's life.
class ScriptedUiTest : public ::testing::Test {
protected:
    void SetUp() override { m_pOld = AfxSetUi(&m_ui); }
    void TearDown() override { AfxSetUi(m_pOld); }
    std::vector<std::string> Messages() const;

    CScriptedUi m_ui;
    CUiService* m_pOld = nullptr;
};
