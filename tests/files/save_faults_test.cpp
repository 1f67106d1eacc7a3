// Saves that fail for real lose nothing. A forked child saves a real
// compressed texture under a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored,
// so the write that crosses the limit returns an error), cut at and around
// every write and at steps through the whole file, up to the whole file; other
// children save where the file cannot be created at all. Each time: the one
// message of the failed step, the older file at the path byte for byte, no
// temporary file beside it, and the document as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/globals.h"
#include "document/pelmordoc.h"
#include "support/child.h"
#include "support/testutil.h"

namespace {

enum SAVEKIND { SAVE_TEXTURE, SAVE_BMP16, SAVE_BMP24 };

const char* const g_pszKindNames[] = {"texture", "16-bit bitmap", "24-bit bitmap"};

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A 16 x 16 RGB565 picture with a little of everything in it.
Bytes SourceBitmap() {
    Bytes pixels;
    unsigned nSeed = 7;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            nSeed = nSeed * 1103515245u + 12345u;
            Put16(pixels, uint16_t((x * 2) << 11 | (y * 4) << 5 | ((nSeed >> 16) & 0x1F)));
        }
    }
    return MakeBmp(16, 16, 16, pixels);
}

// The document state a failed save must not touch.
struct DOCSTATE {
    BOOL bModified;
    UINT nWidth, nHeight;
    Bytes codebook, indexMap, bits;
};

DOCSTATE StateOf(const CPelmorDoc& doc) {
    const auto* pCodebook = reinterpret_cast<const BYTE*>(doc.m_codebook);
    const size_t nMap = size_t(doc.m_header.width / 2) * (doc.m_header.height / 2);
    const size_t nBits = size_t(doc.GetWidth()) * doc.GetHeight() * 2;
    return {doc.IsModified(),
            doc.m_header.width,
            doc.m_header.height,
            Bytes(pCodebook, pCodebook + sizeof doc.m_codebook),
            Bytes(doc.m_pIndexMap, doc.m_pIndexMap + nMap),
            Bytes(doc.m_pBits, doc.m_pBits + nBits)};
}

bool operator==(const DOCSTATE& a, const DOCSTATE& b) {
    return a.bModified == b.bModified && a.nWidth == b.nWidth && a.nHeight == b.nHeight &&
           a.codebook == b.codebook && a.indexMap == b.indexMap && a.bits == b.bits;
}

class SaveFaults : public ScriptedUiTest {
protected:
    void SetUp() override {
        ScriptedUiTest::SetUp();
        WriteBytes(m_dir.File("source.bmp"), SourceBitmap());
        m_ui.m_dialogAnswers.push_back({IDOK, 1});  // "RGB 565"
        ASSERT_TRUE(m_source.OnOpenDocument(m_dir.File("source.bmp").c_str()));
        // Mipmap Compress, so the texture file holds every kind of write.
        m_pTexture = std::make_unique<CPelmorDoc>();
        BOOL bMade = FALSE;
        {
            CCompressHandOff handOff(&m_source, TRUE);
            bMade = m_pTexture->OnNewDocument();
        }
        ASSERT_TRUE(bMade);
        ASSERT_TRUE(m_pTexture->m_bMipmapped);
        m_pTexture->SetModifiedFlag(TRUE);
        std::filesystem::remove(m_dir.File("source.bmp"));
        m_ui.m_messages.clear();
    }
    void TearDown() override {
        g_bSaveAsBitmap = g_bDepthChosen = g_bSave24Bit = FALSE;
        ScriptedUiTest::TearDown();
    }

    // Sets the run-wide save choices for kind, as if the depth had been chosen.
    static void ChooseKind(SAVEKIND nKind) {
        g_bSaveAsBitmap = nKind != SAVE_TEXTURE;
        g_bDepthChosen = TRUE;
        g_bSave24Bit = nKind == SAVE_BMP24;
    }

    // The whole file a save of kind writes, saved here with nothing in the way.
    Bytes WholeFile(SAVEKIND nKind) {
        const std::string path = m_dir.File("whole.out");
        const CHILDRESULT r = RunInChild([&](std::string&) {
            ChooseKind(nKind);
            return m_pTexture->OnSaveDocument(path.c_str()) ? 0 : 1;
        });
        EXPECT_EQ(r.nStatus, 0);
        Bytes bytes = ReadBytes(path);
        std::filesystem::remove(path);
        return bytes;
    }

    // In a child: the save of kind to path, with at most nLimit bytes to any
    // file when nLimit is not RLIM_INFINITY. Says each message shown on a line
    // of its own, then "document unchanged" or "document changed", then what
    // afterwards says (for what only the child sees).
    CHILDRESULT SaveInChild(SAVEKIND nKind, const std::string& path, rlim_t nLimit,
                            const std::function<bool()>& prepare = {},
                            const std::function<std::string()>& afterwards = {}) {
        return RunInChild([&](std::string& strSaid) {
            if (prepare && !prepare()) return 77;
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {nLimit, nLimit};
            if (nLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
            ChooseKind(nKind);
            const DOCSTATE before = StateOf(*m_pTexture);
            const BOOL bSaved = m_pTexture->OnSaveDocument(path.c_str());
            for (const auto& message : m_ui.m_messages) strSaid += message.strText + "\n";
            strSaid += StateOf(*m_pTexture) == before ? "document unchanged" : "document changed";
            if (afterwards) strSaid += "\n" + afterwards();
            return bSaved ? 0 : 1;
        });
    }

    CTempDir m_dir;
    CPelmorDoc m_source;
    std::unique_ptr<CPelmorDoc> m_pTexture;
};

// The message of a save of kind cut off at nLimit bytes.
std::string MessageAt(SAVEKIND nKind, size_t nLimit) {
    if (nKind != SAVE_TEXTURE) return "Error trying to write as a Bitmap";
    if (nLimit < 20) return "Error in writing the file header";
    if (nLimit < 20 + 2048) return "Error in writing Code Book to file";
    return "Error in writing Index Map to file";
}

// Byte counts that cut each write of a save of kind just before, at and
// just after each of its boundaries, and a sweep through everything between.
std::vector<size_t> CutPoints(SAVEKIND nKind, size_t nWhole) {
    // Texture: header, codebook, level-0 map, then the maps of levels 1 to 3.
    // Bitmap: one write, but its file header, info header and masks end at 14, 54 and 66.
    const std::vector<size_t> boundaries = nKind == SAVE_TEXTURE
                                               ? std::vector<size_t>{0, 20, 2068, 2132, 2148, 2152}
                                               : std::vector<size_t>{0, 14, 54, 66};
    std::vector<size_t> cuts;
    for (size_t nAt : boundaries) {
        for (size_t n = nAt > 2 ? nAt - 2 : 0; n <= nAt + 2; ++n) cuts.push_back(n);
    }
    for (size_t n = 0; n < nWhole; n += 16) cuts.push_back(n);
    for (size_t n = nWhole - 2; n <= nWhole; ++n) cuts.push_back(n);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    while (!cuts.empty() && cuts.back() > nWhole) cuts.pop_back();
    return cuts;
}

TEST_F(SaveFaults, EveryCutOfEverySaveKeepsTheOlderFile) {
    const std::string path = m_dir.File("picture.out");
    const Bytes older(3000, 0x5A);
    int nCuts = 0;
    for (SAVEKIND nKind : {SAVE_TEXTURE, SAVE_BMP16, SAVE_BMP24}) {
        const Bytes whole = WholeFile(nKind);
        ASSERT_FALSE(whole.empty());
        // 16 x 16 with levels of 8, 4 and 2: 20 + 2048 + 64 + 16 + 4 + 1.
        const size_t nExpected[] = {2153, 66 + 512, 54 + 768};
        ASSERT_EQ(whole.size(), nExpected[nKind]);
        for (const size_t nLimit : CutPoints(nKind, whole.size())) {
            SCOPED_TRACE(std::string(g_pszKindNames[nKind]) + " cut at " + std::to_string(nLimit));
            WriteBytes(path, older);
            const CHILDRESULT r = SaveInChild(nKind, path, nLimit);
            ++nCuts;
            if (nLimit == whole.size()) {
                EXPECT_EQ(r.nStatus, 0) << r.strSaid;
                EXPECT_EQ(ReadBytes(path), whole) << "the whole file fits and is written";
            } else {
                EXPECT_EQ(r.nStatus, 1);
                EXPECT_EQ(r.strSaid, MessageAt(nKind, nLimit) + " " + path +
                                         ": File too large\ndocument unchanged");
                EXPECT_EQ(ReadBytes(path), older);
            }
            EXPECT_EQ(FolderNames(m_dir.Path()), std::vector<std::string>{"picture.out"})
                << "nothing left beside the file";
            if (HasFailure()) return;
        }
    }
    std::printf("[ faults   ] %d cut points injected\n", nCuts);
}

TEST_F(SaveFaults, PathsThatCannotBeCreatedChangeNothing) {
    const std::filesystem::path folderOnly = m_dir.Path() / "folder.out";
    std::filesystem::create_directory(folderOnly);
    // Permission bits do not stop root: as root the child gives up its rights
    // before it saves into the read-only folder, so the refusal is the file
    // system's own.
    const std::filesystem::path readOnly = m_dir.Path() / "locked";
    std::filesystem::create_directory(readOnly);
    const Bytes older = {'o', 'l', 'd'};
    WriteBytes((readOnly / "picture.out").string(), older);
    ::chmod(readOnly.c_str(), 0555);
    ::chmod(m_dir.Path().c_str(), 0755);
    const auto dropRoot = [] {
        return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
    };

    struct CASE {
        const char* pszName;
        std::string strPath;
        std::function<bool()> prepare;
        const char* pszWhy;
    } const cases[] = {
        {"folder that does not exist",
         m_dir.File("no/such/picture.out"),
         {},
         "No such file or directory"},
        {"path that is a folder", folderOnly.string(), {}, "Is a directory"},
        {"read-only folder", (readOnly / "picture.out").string(), dropRoot, "Permission denied"},
    };
    for (const CASE& c : cases) {
        for (SAVEKIND nKind : {SAVE_TEXTURE, SAVE_BMP16, SAVE_BMP24}) {
            SCOPED_TRACE(std::string(c.pszName) + ", " + g_pszKindNames[nKind]);
            const CHILDRESULT r = SaveInChild(nKind, c.strPath, RLIM_INFINITY, c.prepare);
            if (r.nStatus == 77) {
                std::printf("[ skipped  ] %s: cannot give up root rights here\n", c.pszName);
                continue;
            }
            EXPECT_EQ(r.nStatus, 1);
            EXPECT_EQ(r.strSaid, "Error while trying to create file " + c.strPath + ": " +
                                     c.pszWhy + "\ndocument unchanged");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("no")));
    EXPECT_TRUE(std::filesystem::is_directory(folderOnly));
    EXPECT_TRUE(FolderNames(folderOnly).empty());
    EXPECT_EQ(ReadBytes((readOnly / "picture.out").string()), older);
    EXPECT_EQ(FolderNames(readOnly), std::vector<std::string>{"picture.out"});
}

TEST_F(SaveFaults, FullAndReadOnlyFileSystemsNameTheReason) {
    // A small file system of the child's own, full or read-only.
    const std::string strMount = m_dir.File("small");
    std::filesystem::create_directory(strMount);
    const std::string path = strMount + "/picture.out";
    const auto mount = [&](bool bReadOnly) {
        if (!MountPrivateTmpfs(strMount, "size=16k", false)) return false;
        WriteBytes(path, Bytes{'o', 'l', 'd'});
        if (bReadOnly) {
            return ::mount(nullptr, strMount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0;
        }
        const int fd = ::open((strMount + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        const std::string strBlock(4096, 'f');
        while (::write(fd, strBlock.data(), strBlock.size()) > 0) {
        }
        return ::close(fd) == 0;
    };
    const auto afterwards = [&] {
        std::string strNames;
        for (const std::string& strName : FolderNames(strMount)) strNames += strName + " ";
        return ReadText(path) + "|" + strNames;
    };
    for (const bool bReadOnly : {false, true}) {
        for (SAVEKIND nKind : {SAVE_TEXTURE, SAVE_BMP16, SAVE_BMP24}) {
            SCOPED_TRACE(std::string(bReadOnly ? "read-only, " : "full, ") + g_pszKindNames[nKind]);
            const CHILDRESULT r = SaveInChild(
                nKind, path, RLIM_INFINITY, [&] { return mount(bReadOnly); }, afterwards);
            if (r.nStatus == 77) {
                std::printf("[ skipped  ] no private tmpfs can be mounted here\n");
                return;
            }
            const std::string strMessage =
                bReadOnly ? "Error while trying to create file " + path + ": Read-only file system"
                : nKind == SAVE_TEXTURE
                    ? "Error in writing the file header " + path + ": No space left on device"
                    : "Error trying to write as a Bitmap " + path + ": No space left on device";
            EXPECT_EQ(r.nStatus, 1);
            EXPECT_EQ(r.strSaid, strMessage + "\ndocument unchanged\nold|" +
                                     (bReadOnly ? "picture.out " : "filler picture.out "));
        }
    }
}

TEST_F(SaveFaults, AbandonedBitmapSaveKeepsTheOlderFile) {
    const std::string path = m_dir.File("picture.out");
    const Bytes older = {'o', 'l', 'd'};
    // Cancel in the depth dialog, or "16-bit Bitmap" and then No to the warning.
    for (const bool bCancel : {true, false}) {
        SCOPED_TRACE(bCancel ? "cancelled" : "warning answered No");
        WriteBytes(path, older);
        const CHILDRESULT r = RunInChild([&](std::string& strSaid) {
            g_bSaveAsBitmap = TRUE;
            g_bDepthChosen = FALSE;
            m_ui.m_dialogAnswers.push_back({bCancel ? IDCANCEL : IDOK, 0});
            m_ui.m_messageAnswers.push_back(IDNO);
            const DOCSTATE before = StateOf(*m_pTexture);
            const BOOL bSaved = m_pTexture->OnSaveDocument(path.c_str());
            strSaid = StateOf(*m_pTexture) == before ? "document unchanged" : "document changed";
            return bSaved ? 0 : 1;
        });
        EXPECT_EQ(r.nStatus, 1);
        EXPECT_EQ(r.strSaid, "document unchanged");
        EXPECT_EQ(ReadBytes(path), older);
        EXPECT_EQ(FolderNames(m_dir.Path()), std::vector<std::string>{"picture.out"});
    }
}

}  // namespace
