#pragma once
// Helpers for the reader and writer tests: a fixture with a scratch folder,
// the scripted UI and the run-wide save state reset; texture documents and
// texture files built directly; open-descriptor counts; child processes for
// saves that must fail part-way.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/pelmordoc.h"
#include "support/testutil.h"

class FilesTest : public ScriptedUiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens path the way the framework does; null when OnOpenDocument fails
    // (the failed document has then been destroyed, as the framework would).
    std::unique_ptr<CPelmorDoc> Open(const std::string& path);
    // Saves as a texture (bBitmap false) or bitmap; the result of OnSaveDocument.
    BOOL Save(CPelmorDoc& doc, const std::string& path, bool bBitmap);
    // The names in the scratch folder, sorted.
    std::vector<std::string> FolderNames() const;

    CTempDir m_dir;
};

// Resets g_bDepthChosen, g_bSave24Bit and g_bSaveAsBitmap.
void ResetSaveState();

// The number of descriptors this process holds open.
int OpenFdCount();

// A w x h texture document: codebook entry k holds the texels 4k .. 4k + 3
// (memory order) unless codebook is given; block i has index map[i], or
// (i * 7 + 3) & 0xFF when map is empty. Decoded, not modified.
std::unique_ptr<CPelmorDoc> MakeTexture(UINT nWidth, UINT nHeight,
                                        const std::vector<BYTE>& map = {},
                                        const std::vector<std::array<WORD, 4>>& codebook = {});

// Pushes the texture's whole mip chain (level 0 included) onto its compressor,
// giving block i of level k the index (k * 31 + i) & 0xFF, and marks the
// texture mipmapped with its level count.
void AddMipChain(CPelmorDoc& doc);

// The index map of level k as AddMipChain made it, in memory order.
Bytes MipLevelMap(UINT nWidth, UINT nHeight, UINT k);

// A texture file: header (flags 0x8001), codebook entry k of file texels
// 4k .. 4k + 3, then the given bytes as the index map (file order).
Bytes MakeVqt(uint32_t width, uint32_t height, const Bytes& map, const char* magic = "0tqv");

// A 2 x 2 16-bit bitmap of the four pixel words (bottom row first) with the
// given compression and info header size: the masks (red, green, blue and
// any alpha) stand in a header of 52 bytes or more, else right after the
// 40-byte one, and the pixels follow.
Bytes MakeBmp16(uint32_t compression, uint32_t headerSize, const std::vector<uint32_t>& masks,
                const std::vector<uint16_t>& words);

// Runs fn in a forked child and returns its exit code, or -1 when it died.
int RunInChild(const std::function<int()>& fn);

uint32_t Get32(const Bytes& b, size_t at);
uint16_t Get16(const Bytes& b, size_t at);
