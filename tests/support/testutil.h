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
