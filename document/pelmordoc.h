#pragma once
// CPelmorDoc: the one document class. A bitmap opened from a .bmp file, or
// a texture (codebook, level-0 index map, and the compressor that made it)
// with its decoded picture. Both kinds hold the picture as a packed,
// bottom-up DIB with bit-field masks, ready to draw.
//
// The readers (files/) and the compression driver (compress/) fill a new
// document; a failure leaves a document that the caller discards. The
// framework's operations on it (docops/) tell the user.

#include <cstring>
#include <vector>

#include "document/mipchain.h"
#include "platform/core/afx.h"
#include "platform/core/cstring.h"
#include "platform/core/dib.h"
#include "platform/core/document.h"
#include "platform/core/largealloc.h"
#include "vq/pixelformat.h"
#include "vq/vq.h"

enum {
    DOC_NONE = -1,  // a document whose open failed before its kind was known
    DOC_BITMAP = 0,
    DOC_TEXTURE = 2,
};

// What a file's name says it is: by the last three characters of the name,
// whatever their case, with no dot required ("xbmp" is a bitmap), or the
// last four for the kinds whose ending is four letters long ("jpeg",
// "webp"). Files whose first bytes show their kind are read as that
// (files/readstatus.h); the name decides for the others.
enum FILETYPE {
    FILETYPE_NONE,
    FILETYPE_BMP,
    FILETYPE_VQT,
    FILETYPE_PNG,
    FILETYPE_JPEG,
    FILETYPE_WEBP,
    FILETYPE_GIF,
    FILETYPE_TGA,
};
FILETYPE FileTypeOfName(const char* pszPath);
// The path with its last three characters replaced by pszEnd ("vqt" for the
// texture made from a bitmap, whatever its last three characters were).
CString WithLastThree(const CString& strPath, const char* pszEnd);
// The path with its kind's ending replaced by pszEnd: the last four
// characters of a name ending in "jpeg" or "webp", else the last three, so
// "sky.jpeg" gives "sky.vqt".
CString WithEnding(const CString& strPath, const char* pszEnd);

// The four bytes a texture made here begins with; files of another magic
// open as well.
constexpr char VQT_MAGIC[] = "0tqv";

// The texture header, the first 20 bytes of a .vqt file as they stand.
struct VQTHEADER {
    char magic[4];
    DWORD height;  // height stands before width
    DWORD width;
    DWORD flags;
    DWORD reserved;
};
static_assert(sizeof(VQTHEADER) == 20);

// One level of a texture decoded for display: the same 16-bit RGB565
// bottom-up DIB (header, masks and pixels) that DecodeTexture makes of level
// 0. Owns its pixels, which come from the process heap.
class CLevelPicture {
public:
    CLevelPicture();
    ~CLevelPicture();
    CLevelPicture(const CLevelPicture&) = delete;
    CLevelPicture& operator=(const CLevelPicture&) = delete;

    int GetWidth() const { return m_dib.bmiHeader.biWidth; }
    int GetHeight() const { return m_dib.bmiHeader.biHeight; }
    BYTE* GetBits() const { return m_pBits; }
    const DIBHEADER* GetBitmapInfo() const { return &m_dib; }

    DIBHEADER m_dib;
    BYTE* m_pBits;
};

class CPelmorDoc : public CDocument {
public:
    // The framework's operations, defined by the layer above the readers,
    // the writers and the driver (docops/): they tell the user what those
    // return. The first of them carries the class's virtual table there; the
    // constructor and destructor are inline, so nothing in this layer needs
    // the table, nor anything above it.
    //
    // Compresses g_pSourceDoc into this new texture document.
    BOOL OnNewDocument() override;
    // Reads a .bmp (bitmap) or .vqt (texture) file, by the name's last three characters.
    BOOL OnOpenDocument(const char* pszPathName) override;
    // Writes a texture file, or a bitmap of the decoded picture when g_bSaveAsBitmap is set.
    BOOL OnSaveDocument(const char* pszPathName) override;

    CPelmorDoc() {
        // Filled by a reader or the compression driver; cleared so that
        // nothing uninitialised is ever written or drawn.
        std::memset(&m_dib, 0, sizeof m_dib);
        std::memset(&m_header, 0, sizeof m_header);
        std::memset(m_codebook, 0, sizeof m_codebook);
    }
    ~CPelmorDoc() override { ReleaseBuffers(); }

    // Builds m_pBits and m_dib from m_header, m_codebook and m_pIndexMap.
    // FALSE when the picture buffer cannot be allocated.
    BOOL DecodeTexture();

    // A texture's levels, reached alike whether it was made in this run or
    // opened from a file. Level 0 is the picture itself; a mipmapped texture
    // has m_nLevels levels, level k of sides MipLevelSide(width, k) x
    // MipLevelSide(height, k); any other texture has one. Each index map is
    // (width / 2) x (height / 2) bytes of that level in block order, block
    // rows bottom-up, like m_pIndexMap. A level the texture does not have
    // gives sides 0 and a null map; a document that is no texture has none.
    int GetLevelCount() const;
    int GetLevelWidth(int nLevel) const;
    int GetLevelHeight(int nLevel) const;
    const BYTE* GetLevelIndexMap(int nLevel) const;
    // Decodes level nLevel into picture, replacing what it held. FALSE (and
    // picture empty) for a level the texture does not have or when its
    // pixels cannot be allocated.
    BOOL DecodeLevel(int nLevel, CLevelPicture& picture) const;
    // Takes the index maps of levels 1 and up of a mipmapped texture from
    // m_compressor, where the design left them, into m_mipIndexMaps.
    void KeepCompressorLevels();

    int GetWidth() const;
    int GetHeight() const;
    BYTE* GetBits() const { return m_pBits; }
    const DIBHEADER* GetBitmapInfo() const { return &m_dib; }
    int GetDocKind() const { return m_nDocKind; }

    DIBHEADER m_dib;
    CVQCompressor m_compressor;
    BYTE* m_pBits = nullptr;
    VQTHEADER m_header;
    WORD m_codebook[256][4];      // memory order: texels 0, 1 the lower row of the block
    BYTE* m_pIndexMap = nullptr;  // level 0, block rows bottom-up
    // The size of m_pIndexMap when it is large-block memory (the compression
    // driver's); 0 when it came from new[].
    size_t m_nLargeIndexMap = 0;
    // The index maps of levels 1 .. m_nLevels - 1 of a mipmapped texture,
    // each in the order of m_pIndexMap, one level after another.
    LARGEBYTES m_mipIndexMaps;
    BOOL m_bMipmapped = FALSE;
    int m_nLevels = 0;
    int m_nPixelFormat = PF_RGB565;
    int m_nDocKind = DOC_NONE;
    CString m_strTexturePath;

private:
    // The picture and the index map, from the heaps they came from.
    void ReleaseBuffers();
};
