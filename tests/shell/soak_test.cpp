// A long session: 200 documents opened through the application and closed
// through its Close command, bitmaps of both depths and a texture file in
// turn. Every window goes with its document, and the process's memory ends
// where it stood (within 10 %) once the first few have warmed it up.
#include <cstdio>

#include "resources/resource.h"
#include "shelltest.h"
#include "support/memory.h"

namespace {

// A 32 x 32 texture file: header, codebook of 256 entries, index map.
Bytes TextureFile() {
    Bytes file = {'0', 't', 'q', 'v'};
    Put32(file, 32);
    Put32(file, 32);
    Put32(file, 0x8001);
    Put32(file, 0);
    for (int i = 0; i < 256 * 4; ++i) Put16(file, uint16_t(i * 37));
    for (int i = 0; i < 16 * 16; ++i) file.push_back(uint8_t(i * 7 + 3));
    return file;
}

}  // namespace

TEST_F(ShellTest, TwoHundredDocumentsOpenedAndClosedGiveBackTheirMemory) {
    Start();
    const std::string strPaths[] = {WriteBitmap("wide.bmp", 64, 32, 24),
                                    WriteBitmap("small.bmp", 32, 32, 16),
                                    m_dir.File("texture.vqt")};
    WriteBytes(strPaths[2], TextureFile());

    const auto openAndClose = [&](int i) {
        const std::string& strPath = strPaths[i % 3];
        m_script.m_dialogAnswers.push_back({IDOK, 1});  // "RGB 565", for the 16-bit bitmap
        EXPECT_NE(m_pApp->OpenDocumentFile(strPath.c_str()), nullptr) << strPath;
        Flush();
        EXPECT_EQ(Docs().size(), 1u);
        Command(ID_FILE_CLOSE);
        EXPECT_TRUE(Docs().empty());
        m_script.m_dialogAnswers.clear();
    };
    for (int i = 0; i < 12; ++i) openAndClose(i);
    const MEMORYFIGURES before = MeasureMemory();
    for (int i = 0; i < 200 && !HasFailure(); ++i) openAndClose(i);
    const MEMORYFIGURES after = MeasureMemory();

    EXPECT_TRUE(Messages().empty());
    std::printf("[ soak     ] 200 documents; resident %zu -> %zu KiB, heap in use %zu -> %zu KiB\n",
                before.nResident / 1024, after.nResident / 1024, before.nHeapInUse / 1024,
                after.nHeapInUse / 1024);
    if (!MemoryFiguresAreReal()) return;
    EXPECT_TRUE(WithinPercent(before.nResident, after.nResident, 10, 0));
    EXPECT_TRUE(WithinPercent(before.nHeapInUse, after.nHeapInUse, 10, 64 * 1024));
}
