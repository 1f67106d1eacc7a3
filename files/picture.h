#pragma once
// The one way a decoded picture becomes a bitmap document, for every reader
// but the 16-bit and 24-bit BMP paths: the same pixels make the same
// document, and so the same texture, whatever kind of file they came in.
// A picture with no alpha below 255 becomes a 24-bit document, exactly as
// the equivalent 24-bit BMP opens; one with any becomes an RGB 1555
// document, opaque where alpha is at least 128, its colours cut to 5 bits.
// Readers check the sides with CheckPictureSides before they allocate.

#include <cstddef>
#include <memory>
#include <string>

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "platform/core/file.h"

// A block from the process heap, freed with the pointer; null when there
// is no memory for it.
struct HEAPFREE {
    void operator()(BYTE* p) const;
};
using HEAPBUFFER = std::unique_ptr<BYTE, HEAPFREE>;
HEAPBUFFER AllocateHeapBuffer(std::size_t nBytes);

// READ_OK, or READ_SIDES with the sides, for a picture nWidth x nHeight
// (AreReadableSides: a texture's, or any a resize takes when the choices say so).
READRESULT CheckPictureSides(long long nWidth, long long nHeight, const READCHOICES& choices);

// A picture's pixels as 8-bit blue, green, red and alpha, rows bottom-up,
// in a block of nWidth x nHeight x 4 bytes from the process heap. Owns the
// block until a document takes it.
class CBgraPicture {
public:
    CBgraPicture() = default;
    ~CBgraPicture();
    CBgraPicture(const CBgraPicture&) = delete;
    CBgraPicture& operator=(const CBgraPicture&) = delete;

    // The block for a picture of sides already checked, with nSpare bytes
    // more for a decoder that works in it; false when there is no memory
    // for it. Not cleared.
    bool Allocate(UINT nWidth, UINT nHeight, std::size_t nSpare = 0);
    std::size_t BlockBytes() const { return m_nBlockBytes; }
    BYTE* Bits() const { return m_pBits; }
    BYTE* Row(UINT y) const { return m_pBits + std::size_t(y) * m_nWidth * 4; }
    UINT Width() const { return m_nWidth; }
    UINT Height() const { return m_nHeight; }

    // Makes doc the bitmap document of the picture, handing it the block,
    // and says how many pixels had an alpha strictly between 0 and 255
    // (which the cut at 128 made all or nothing). The document's header is
    // the one every reader gives: 40 bytes, bit fields, nothing from the file.
    std::size_t GiveTo(CPelmorDoc& doc);
    // The same for a picture opaque by its kind, whose fourth bytes already
    // hold the 24-bit document's filler (OPAQUE_FILLER): nothing is looked at.
    void GiveOpaqueTo(CPelmorDoc& doc);
    static constexpr BYTE OPAQUE_FILLER = 17;

private:
    void GiveAs(CPelmorDoc& doc, bool bOpaque);
    BYTE* m_pBits = nullptr;
    UINT m_nWidth = 0, m_nHeight = 0;
    std::size_t m_nBlockBytes = 0;
};

// Rows top-down with red first, as most decoders give them, turned in place
// into the picture's order.
void TopDownRgbaToBgra(CBgraPicture& picture);

// Makes the picture opaque when its alpha is 0 everywhere. For the kinds
// whose writers may mark a fourth byte alpha and leave it empty (BMP, TGA):
// such an alpha says nothing, and the picture shows opaque everywhere.
void OpaqueIfAlphaAllZero(CBgraPicture& picture);

// The size of a file open for reading; INVALID_FILE_SIZE, with *pResult
// READ_NO_SIZE, when it cannot be had.
DWORD ReadableFileSize(HANDLE hFile, READRESULT* pResult);

// A damaged picture of nKind, in its decoder's words.
READRESULT PictureDamaged(FILEKIND nKind, const std::string& strDetail);

// nBytes of a file of nKind from where it stands, in a block of the
// process heap; null, with *pResult saying why, when there is no memory
// for them or they cannot all be read.
HEAPBUFFER ReadFileBytes(HANDLE hFile, std::size_t nBytes, FILEKIND nKind, READRESULT* pResult);
