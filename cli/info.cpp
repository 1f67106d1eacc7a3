/*
 * Reports the layout of texture files without decoding their pictures. RunInfo opens the inputs
 * one after another, ReadInfo fills a TEXTUREINFO from the header, the file size and the index
 * maps, and TextLine or JsonLine turns that into one line for the console. The layout that
 * DescribeTextureFile works out is what the later steps go by: it decides whether the file is
 * refused, how far the maps are read and what is said of the bytes left over. A failure travels
 * back as text in a string, and the loop goes on to the next input.
 */
#include "cli/info.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/streams.h"
#include "document/pelmordoc.h"
#include "files/vqtlayout.h"
#include "platform/core/file.h"

namespace {

struct TEXTUREINFO {
    VQTLAYOUT layout;
    // Distinct index values over all the maps read, at most 256; meaningful only after ReadInfo
    // returned true.
    size_t nCodewordsUsed;
};

// Describes the texture file open as hFile as the texture reader reads it,
// and counts the codewords of the maps it reads; false with *pstrError for
// a file the reader refuses.
bool ReadInfo(HANDLE hFile, TEXTUREINFO* p, std::string* pstrError) {
    const DWORD nBytes = GetFileSize(hFile);
    if (nBytes == INVALID_FILE_SIZE) {
        *pstrError = "could not get its size";
        return false;
    }
    VQTHEADER header = {};
    // A file too short for a header is not read at all: the zeroed header goes on with the size,
    // and the resulting status picks the message.
    if (nBytes >= VQT_HEADER_BYTES && !ReadFile(hFile, &header, sizeof header, nullptr)) {
        *pstrError = "could not read it";
        return false;
    }
    p->layout = DescribeTextureFile(header, nBytes);
    const VQTLAYOUT& layout = p->layout;
    // Tested before the sides, because in a file without a full header they are only the zeros set
    // above.
    if (layout.nStatus == READ_VQT_HEADER || layout.nStatus == READ_VQT_CODEBOOK) {
        *pstrError = "not a texture file: shorter than a header and codebook";
        return false;
    }
    if (!layout.bSidesTaken) {
        // Textures of another magic open as well; only with impossible sides
        // does a file that does not start as ours say so.
        const std::string strMagic(header.magic, sizeof header.magic);
        if (strMagic != VQT_MAGIC) {
            *pstrError = "not a texture file: it starts with \"" + EscapeControls(strMagic) +
                         "\", not \"" + VQT_MAGIC + "\"";
            return false;
        }
        char sz[160];
        std::snprintf(sz, sizeof sz, "not a texture file: %u x %u pixels (sides are even, 2 to %u)",
                      unsigned(header.width), unsigned(header.height), unsigned(VQT_MAX_SIDE));
        *pstrError = sz;
        return false;
    }
    // Short headers, short codebooks and refused sides have returned by now, so any other failing
    // status is told as a short level-0 map.
    if (layout.nStatus != READ_OK) {
        *pstrError = "not a texture file: its level-0 index map is cut short";
        return false;
    }
    // Counting starts at the first index map, so that no bytes ahead of it are taken for indices.
    if (!SeekFile(hFile, VQT_FIRST_MAP_AT)) {
        *pstrError = "could not read it";
        return false;
    }
    std::bitset<256> used;
    std::vector<BYTE> chunk(std::size_t(1) << 16);
    // Stops at the end of the maps read, not of the file, so unread bytes do not add to the count.
    // With 70000 bytes of maps the passes read 65536 and then 4464. The minimum is taken in 64
    // bits, so the cast to DWORD loses nothing.
    for (std::uint64_t nLeft = layout.nReadBytes - VQT_FIRST_MAP_AT; nLeft > 0;) {
        const DWORD nRead = DWORD(std::min<std::uint64_t>(nLeft, chunk.size()));
        if (!ReadFile(hFile, chunk.data(), nRead, nullptr)) {
            *pstrError = "could not read its index maps";
            return false;
        }
        // An index is one byte, so it always fits the 256 bits; a codeword used again, on this
        // level or another, counts once.
        for (DWORD i = 0; i < nRead; ++i) used.set(chunk[i]);
        nLeft -= nRead;
    }
    p->nCodewordsUsed = used.count();
    return true;
}

// Takes the field at its full length, so it needs no terminator and keeps a zero byte inside it.
// The result is raw: callers escape it before printing.
std::string Magic(const VQTHEADER& header) {
    return std::string(header.magic, sizeof header.magic);
}

// The bytes the reader leaves unread, and why, when they hold maps of a
// mip chain that it does not read.
std::string UnreadText(const VQTLAYOUT& layout) {
    // The text continues TextLine's total, as in "900 bytes, of which 100 after level 0", so each
    // return starts with a comma.
    const std::string strBytes = std::to_string(layout.nUnreadBytes);
    // The flags of a two-level chain are those of no chain: they promise none.
    if (!layout.bChainRead && layout.bChainFlagged && layout.nChainLevels > 2) {
        return ", of which " + strBytes + " after level 0 (the mip chain of " +
               std::to_string(layout.nChainLevels) +
               " levels the flags name is cut short, so it is not read)";
    }
    if (!layout.bChainRead && layout.nMapsInFile > 1) {
        // Level 0 is one of the maps counted: 2 maps leave "level 1", 4 maps leave "levels 1 to
        // 3".
        const int nLast = layout.nMapsInFile - 1;
        return ", of which " + strBytes + " after the maps the flags name (" +
               (nLast == 1 ? "level 1" : "levels 1 to " + std::to_string(nLast)) +
               " of a mip chain, not read)";
    }
    return ", " + strBytes + (layout.nUnreadBytes == 1 ? " byte" : " bytes") + " after its maps";
}

std::string TextLine(const std::string& strInput, const TEXTUREINFO& info) {
    const VQTLAYOUT& layout = info.layout;
    char sz[256];
    std::snprintf(sz, sizeof sz,
                  ": %u x %u, flags 0x%08x, %d level%s%s, %zu of 256 codewords used, %llu bytes",
                  unsigned(layout.header.width), unsigned(layout.header.height),
                  unsigned(layout.header.flags), layout.nLevels, layout.nLevels == 1 ? "" : "s",
                  layout.nLevels > 1 ? " (mip chain)" : "", info.nCodewordsUsed,
                  static_cast<unsigned long long>(layout.nFileBytes));
    // The name is joined outside the fixed buffer, so a long path cannot cut the figures short.
    std::string strLine = strInput + sz;
    if (layout.nUnreadBytes) strLine += UnreadText(layout);
    if (Magic(layout.header) != VQT_MAGIC)
        strLine += ", magic " + EscapeControls(Magic(layout.header));
    return strLine;
}

// Unlike the text line, gives the magic even when it is the usual one, and the unread bytes as a
// bare number without the reason.
std::string JsonLine(const std::string& strInput, const TEXTUREINFO& info) {
    const VQTLAYOUT& layout = info.layout;
    std::ostringstream s;
    s << "{\"input\":" << JsonString(strInput)
      << ",\"status\":\"ok\",\"width\":" << layout.header.width
      << ",\"height\":" << layout.header.height << ",\"flags\":" << layout.header.flags
      << ",\"magic\":" << JsonString(Magic(layout.header)) << ",\"levels\":" << layout.nLevels
      << ",\"mip_chain_levels\":" << layout.nChainLevels
      << ",\"maps_in_file\":" << layout.nMapsInFile << ",\"codewords_used\":" << info.nCodewordsUsed
      << ",\"bytes\":" << layout.nFileBytes << ",\"extra_bytes\":" << layout.nUnreadBytes << "}";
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
        // Made anew for each input, so nothing of the previous file shows in this one's line.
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
            // ReadInfo leaves the handle open on every path, so this one call closes it after
            // success and failure alike.
            CloseHandle(hFile);
        }
        if (!bOk) nStatus = 1;
        if (options.bJson) {
            // The record carries the input's index, and a failed input gets one too, matching the
            // number given to StartRecords.
            console.Record(n, bOk ? JsonLine(strInput, info)
                                  : "{\"input\":" + JsonString(strInput) +
                                        ",\"status\":\"failed\",\"error\":" + JsonString(strError) +
                                        "}");
        }
        // With JSON a failure is told twice, in its record and here on err; a success has only its
        // record.
        if (!bOk) {
            console.Err(strInput + ": " + strError);
        } else if (!options.bJson) {
            console.Out(TextLine(strInput, info));
        }
    }
    return nStatus;
}
