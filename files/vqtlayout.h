#pragma once
// The facts of a texture file, from its 20-byte header and its size alone:
// where each part lies, what the texture reader returns for it, which levels
// it reads and how many bytes it leaves unread. The reader follows this
// description and pelmor-convert --info reports it, so the two tell the same
// file. Any header and size may be given: nothing is allocated, no sum
// overflows, and every map counted lies inside the file.

#include <cstdint>

#include "document/pelmordoc.h"
#include "files/readstatus.h"

// The header, the codebook (256 entries of four RGB565 texels), then the
// index maps, level 0 first and each further level of the chain after it.
constexpr DWORD VQT_HEADER_BYTES = sizeof(VQTHEADER);
constexpr DWORD VQT_CODEBOOK_BYTES = 256 * 4 * sizeof(WORD);
constexpr DWORD VQT_FIRST_MAP_AT = VQT_HEADER_BYTES + VQT_CODEBOOK_BYTES;
// Eight times the largest side this program makes: a texture past it is
// damaged or not ours, and its picture would take gigabytes.
constexpr DWORD VQT_MAX_SIDE = 8192;

struct VQTLAYOUT {
    // What the reader returns: READ_OK; READ_VQT_HEADER or READ_VQT_CODEBOOK
    // for a file shorter than those; READ_VQT_INDEX_MAP for a side 0 or odd,
    // or a level-0 map the file does not hold whole; READ_VQT_TOO_LARGE for
    // a whole map of a side past VQT_MAX_SIDE. The levels and the bytes
    // read are filled for READ_OK alone.
    READSTATUS nStatus = READ_VQT_HEADER;
    VQTHEADER header = {};  // as the file gives it; zeros when it is shorter
    std::uint64_t nFileBytes = 0;
    bool bSidesTaken = false;  // both even, from 2 to VQT_MAX_SIDE
    // The levels of the whole mip chain of these sides: ChainLevels when both
    // are powers of two, else 1 (halving would make odd sides).
    int nChainLevels = 0;
    // The flags are those of a texture with that whole chain. A chain of two
    // levels has the flags of a texture without one: there the maps decide.
    bool bChainFlagged = false;
    int nMapsInFile = 0;  // whole maps in the file, level 0 first, at most nChainLevels
    // What the reader reads: the whole chain when the flags name it and the
    // file holds all its maps (the texture is then mipmapped, a chain of one
    // level included, and saved so again), else level 0 alone.
    bool bChainRead = false;
    int nLevels = 0;
    std::uint64_t nReadBytes = 0;    // header, codebook and those levels' maps
    std::uint64_t nUnreadBytes = 0;  // the bytes after them
};

VQTLAYOUT DescribeTextureFile(const VQTHEADER& header, std::uint64_t nFileBytes);

// The bytes of level nLevel's index map in a texture of nWidth x nHeight:
// one per 2 x 2 block of that level's sides (document/mipchain.h).
std::uint64_t TextureMapBytes(DWORD nWidth, DWORD nHeight, int nLevel);

// The flags word of a texture file for a texture with or without its mip
// chain of nLevels: 0x8001 without one, 0x8000 plus ((1 << (nLevels - 1)) - 1)
// cut to 12 bits with one.
DWORD TextureFileFlags(BOOL bMipmapped, int nLevels);
