#include "fuzz_open.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compress/driver.h"
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "files/pictures.h"
#include "files/png.h"

namespace {

// One scratch folder per process, removed at exit. A plain array, so it is
// still there when the exit handler runs. In memory where the system has a
// memory file system: every save ends in fsync, which a disk makes slow.
char s_szScratch[64] = "/dev/shm/pelmor-fuzz-XXXXXX";

void RemoveScratch() {
    std::string cmd = std::string("rm -rf '") + s_szScratch + "'";
    (void)std::system(cmd.c_str());
}

const char* ScratchDir() {
    static const bool s_bMade = [] {
        if (!::mkdtemp(s_szScratch)) {
            std::snprintf(s_szScratch, sizeof s_szScratch, "/tmp/pelmor-fuzz-XXXXXX");
            if (!::mkdtemp(s_szScratch)) return false;
        }
        std::atexit(RemoveScratch);
        return true;
    }();
    return s_bMade ? s_szScratch : "/tmp";
}

bool WriteAll(const std::string& path, const std::uint8_t* pData, std::size_t nSize) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool bOk = nSize == 0 || std::fwrite(pData, 1, nSize, f) == nSize;
    return std::fclose(f) == 0 && bOk;
}

std::string ReadAll(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

namespace {

// The PNG reader's own path and libspng alone give the same pixels
// wherever both read the file.
void ComparePngDecoders(const std::string& path, std::size_t nSize) {
    CPelmorDoc docs[2];
    READRESULT results[2];
    for (int i = 0; i < 2; ++i) {
        HANDLE hFile = OpenFileForRead(path.c_str());
        if (hFile == INVALID_HANDLE_VALUE) return;
        results[i] = ReadPngFile(docs[i], hFile, DWORD(nSize),
                                 i == 0 ? PNG_DECODER_FASTEST : PNG_DECODER_LIBRARY);
        CloseHandle(hFile);
    }
    if (!results[0].Ok() || !results[1].Ok()) return;
    const std::size_t nBytes = docs[1].m_dib.bmiHeader.biSizeImage;
    if (docs[0].m_dib.bmiHeader.biSizeImage != nBytes ||
        std::memcmp(docs[0].GetBits(), docs[1].GetBits(), nBytes) != 0)
        std::abort();
}

}  // namespace

int FuzzOpenDocument(const std::uint8_t* pData, std::size_t nSize, const char* pszExtension) {
    const std::string path = std::string(ScratchDir()) + "/input." + pszExtension;
    if (!WriteAll(path, pData, nSize)) return 0;
    if (std::string(pszExtension) == "png") ComparePngDecoders(path, nSize);

    // "RGB 1555" or "RGB 565" from the first byte.
    READCHOICES choices;
    choices.nForm16 = nSize > 0 && (pData[0] & 1) == 0 ? BITMAPFORM_1555 : BITMAPFORM_565;
    const bool bSecond = nSize > 1 && (pData[1] & 1);

    CPelmorDoc doc;
    // The kind the target names, whatever the bytes say: each target keeps
    // to its reader. A failure's text is made as the programs make it.
    const READRESULT result =
        ReadPictureDocument(doc, path.c_str(), FileTypeOfName(path.c_str()), choices);
    if (!result.Ok()) {
        (void)ReadStatusMessage(result, path.c_str());
        return 0;
    }
    const long nPixels = static_cast<long>(doc.GetWidth()) * doc.GetHeight();
    if (doc.GetDocKind() == DOC_BITMAP && nPixels <= 64 * 64) {
        COMPRESSCHOICES compress;
        compress.bMipmap = bSecond;
        CPelmorDoc texture;
        const COMPRESSSTATUS nStatus = CompressTexture(texture, doc, compress);
        (void)CompressStatusMessage(nStatus, path.c_str());
        if (nStatus == COMPRESS_OK) {
            (void)SaveDocumentFile(texture, (std::string(ScratchDir()) + "/out.vqt").c_str(),
                                   FILETYPE_VQT, SAVECHOICES());
        }
    } else if (doc.GetDocKind() == DOC_TEXTURE) {
        SAVECHOICES bitmap;
        bitmap.nBitmapBits = bSecond ? 24 : 16;
        (void)SaveDocumentFile(doc, (std::string(ScratchDir()) + "/out.bmp").c_str(), FILETYPE_BMP,
                               bitmap);
        for (int k = 1; k < doc.GetLevelCount(); ++k) {
            CLevelPicture picture;
            if (!doc.DecodeLevel(k, picture)) std::abort();
        }
        // What the writer wrote, read and written again, is the same file.
        const std::string first = std::string(ScratchDir()) + "/out.vqt";
        const std::string second = std::string(ScratchDir()) + "/again.vqt";
        CPelmorDoc reread;
        if (SaveDocumentFile(doc, first.c_str(), FILETYPE_VQT, SAVECHOICES()).Ok() &&
            ReadDocumentFile(reread, first.c_str()).Ok() &&
            SaveDocumentFile(reread, second.c_str(), FILETYPE_VQT, SAVECHOICES()).Ok() &&
            ReadAll(first) != ReadAll(second)) {
            std::abort();
        }
    }
    return 0;
}
