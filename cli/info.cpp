#include "cli/info.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/streams.h"
#include "compress/reduce.h"
#include "document/pelmordoc.h"
#include "platform/core/file.h"

namespace {

constexpr DWORD FIRST_INDEX_AT = sizeof(VQTHEADER) + 256 * 4 * sizeof(WORD);
constexpr DWORD MAX_SIDE = 8192;  // as the texture reader takes them

struct TEXTUREINFO {
    VQTHEADER header;
    DWORD nBytes;
    int nLevels;        // whole maps in the file, level 0 first
    int nChainLevels;   // what a mip chain of these sides has
    DWORD nExtraBytes;  // after the last whole map
    size_t nCodewordsUsed;
};

// Reads what pszName's file holds; false with *pstrError when it is not a texture.
bool ReadInfo(HANDLE hFile, TEXTUREINFO* p, std::string* pstrError) {
    p->nBytes = GetFileSize(hFile);
    if (p->nBytes == INVALID_FILE_SIZE) {
        *pstrError = "could not get its size";
        return false;
    }
    if (p->nBytes < FIRST_INDEX_AT || !ReadFile(hFile, &p->header, sizeof p->header, nullptr)) {
        *pstrError = "not a texture file: shorter than a header and codebook";
        return false;
    }
    const DWORD nWidth = p->header.width, nHeight = p->header.height;
    if (nWidth < 2 || nHeight < 2 || nWidth % 2 || nHeight % 2 || nWidth > MAX_SIDE ||
        nHeight > MAX_SIDE) {
        // Textures of another magic open as well; only with impossible sides
        // does a file that does not start as ours say so.
        const std::string strMagic(p->header.magic, sizeof p->header.magic);
        if (strMagic != "0tqv") {
            *pstrError = "not a texture file: it starts with \"" + EscapeControls(strMagic) +
                         "\", not \"0tqv\"";
            return false;
        }
        char sz[160];
        std::snprintf(sz, sizeof sz, "not a texture file: %u x %u pixels (sides are even, 2 to %u)",
                      unsigned(nWidth), unsigned(nHeight), unsigned(MAX_SIDE));
        *pstrError = sz;
        return false;
    }
    if (!SeekFile(hFile, FIRST_INDEX_AT)) {
        *pstrError = "could not read it";
        return false;
    }
    // Whole maps as they follow one another: level 0, then the chain's.
    p->nChainLevels = ChainLevels(nWidth, nHeight);
    std::uint64_t nAt = FIRST_INDEX_AT;
    p->nLevels = 0;
    UINT nW = nWidth, nH = nHeight;
    std::bitset<256> used;
    std::vector<BYTE> chunk(std::size_t(1) << 16);
    for (int k = 0; k < p->nChainLevels; ++k) {
        const std::uint64_t nMap = std::uint64_t(nW / 2) * (nH / 2);
        if (nAt + nMap > p->nBytes) break;
        for (std::uint64_t nLeft = nMap; nLeft > 0;) {
            const DWORD nRead = DWORD(std::min<std::uint64_t>(nLeft, chunk.size()));
            if (!ReadFile(hFile, chunk.data(), nRead, nullptr)) {
                *pstrError = "could not read its index maps";
                return false;
            }
            for (DWORD i = 0; i < nRead; ++i) used.set(chunk[i]);
            nLeft -= nRead;
        }
        nAt += nMap;
        ++p->nLevels;
        nW = std::max(nW / 2, 2u);
        nH = std::max(nH / 2, 2u);
    }
    if (p->nLevels == 0) {
        *pstrError = "not a texture file: its level-0 index map is cut short";
        return false;
    }
    p->nExtraBytes = DWORD(p->nBytes - nAt);
    p->nCodewordsUsed = used.count();
    return true;
}

std::string Magic(const VQTHEADER& header) {
    return std::string(header.magic, sizeof header.magic);
}

std::string TextLine(const std::string& strInput, const TEXTUREINFO& info) {
    char sz[256];
    std::snprintf(
        sz, sizeof sz, ": %u x %u, flags 0x%08x, %d level%s%s, %zu of 256 codewords used, %u bytes",
        unsigned(info.header.width), unsigned(info.header.height), unsigned(info.header.flags),
        info.nLevels, info.nLevels == 1 ? "" : "s", info.nLevels > 1 ? " (mip chain)" : "",
        info.nCodewordsUsed, unsigned(info.nBytes));
    std::string strLine = strInput + sz;
    if (info.nExtraBytes)
        strLine += ", " + std::to_string(info.nExtraBytes) + " bytes after its maps";
    if (Magic(info.header) != "0tqv") strLine += ", magic " + EscapeControls(Magic(info.header));
    return strLine;
}

std::string JsonLine(const std::string& strInput, const TEXTUREINFO& info) {
    std::ostringstream s;
    s << "{\"input\":" << JsonString(strInput)
      << ",\"status\":\"ok\",\"width\":" << info.header.width
      << ",\"height\":" << info.header.height << ",\"flags\":" << info.header.flags
      << ",\"magic\":" << JsonString(Magic(info.header)) << ",\"levels\":" << info.nLevels
      << ",\"mip_chain_levels\":" << info.nChainLevels
      << ",\"codewords_used\":" << info.nCodewordsUsed << ",\"bytes\":" << info.nBytes
      << ",\"extra_bytes\":" << info.nExtraBytes << "}";
    return s.str();
}

}  // namespace

int RunInfo(const CONVERTOPTIONS& options, std::ostream& out, std::ostream& err) {
    CConsole console(out, err);
    int nStatus = 0;
    CStandardInput standardInput;
    if (options.bJson) console.StartRecords(options.inputs.size());
    for (size_t n = 0; n < options.inputs.size(); ++n) {
        const std::string& strInput = options.inputs[n];
        std::string strError;
        TEXTUREINFO info = {};
        bool bOk = false;
        HANDLE hFile = INVALID_HANDLE_VALUE;
        if (strInput == STANDARD_STREAM) {
            hFile = standardInput.Open(&strError);
        } else {
            hFile = OpenFileForRead(strInput.c_str());
            if (hFile == INVALID_HANDLE_VALUE)
                strError = std::string("cannot open it: ") + GetOpenErrorText();
        }
        if (hFile != INVALID_HANDLE_VALUE) {
            bOk = ReadInfo(hFile, &info, &strError);
            CloseHandle(hFile);
        }
        if (!bOk) nStatus = 1;
        if (options.bJson) {
            console.Record(n, bOk ? JsonLine(strInput, info)
                                  : "{\"input\":" + JsonString(strInput) +
                                        ",\"status\":\"failed\",\"error\":" + JsonString(strError) +
                                        "}");
        }
        if (!bOk) {
            console.Err(strInput + ": " + strError);
        } else if (!options.bJson) {
            console.Out(TextLine(strInput, info));
        }
    }
    return nStatus;
}
