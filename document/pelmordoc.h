#pragma once
// CPelmorDoc: the one document class. A bitmap opened from a .bmp file, or
// a texture (codebook, level-0 index map, and the compressor that made it)
// with its decoded picture. Both kinds hold the picture as a packed,
// bottom-up DIB with bit-field masks, ready to draw.
//
// Opening (files/) and compressing (compress/) fill a new document; a
// failure leaves a document that the caller discards.

#include "platform/core/afx.h"
#include "platform/core/cstring.h"
#include "platform/core/dib.h"
#include "platform/core/document.h"
#include "vq/pixelformat.h"
#include "vq/vq.h"

enum {
    DOC_NONE = -1,  // a document whose open failed before its kind was known
    DOC_BITMAP = 0,
    DOC_TEXTURE = 2,
};

// What a file is taken for: by the last three characters of its name,
// whatever their case, with no dot required ("xbmp" is a bitmap). The
// application opens bitmaps and textures; the converter reads PNG too.
enum FILETYPE {
    FILETYPE_NONE,
    FILETYPE_BMP,
    FILETYPE_VQT,
    FILETYPE_PNG,
};
FILETYPE FileTypeOfName(const char* pszPath);
// The path with its last three characters replaced by pszEnd ("vqt" for the
// texture made from a bitmap, whatever its last three characters were).
CString WithLastThree(const CString& strPath, const char* pszEnd);

// The texture header, the first 20 bytes of a .vqt file as they stand.
struct VQTHEADER {
    char magic[4];
    DWORD height;  // height stands before width
    DWORD width;
    DWORD flags;
    DWORD reserved;
};
static_assert(sizeof(VQTHEADER) == 20);

class CPelmorDoc : public CDocument {
public:
    CPelmorDoc();
    ~CPelmorDoc() override;

    // Compresses g_pSourceDoc into this new texture document.
    BOOL OnNewDocument() override;
    // Reads a .bmp (bitmap) or .vqt (texture) file, by the name's last three characters.
    BOOL OnOpenDocument(const char* pszPathName) override;
    // Writes a texture file, or a bitmap of the decoded picture when g_bSaveAsBitmap is set.
    BOOL OnSaveDocument(const char* pszPathName) override;

    // Builds m_pBits and m_dib from m_header, m_codebook and m_pIndexMap.
    // FALSE when the picture buffer cannot be allocated.
    BOOL DecodeTexture();

    int GetWidth() const;
    int GetHeight() const;
    BYTE* GetBits() const { return m_pBits; }
    const DIBHEADER* GetBitmapInfo() const { return &m_dib; }
    int GetDocKind() const { return m_nDocKind; }

    DIBHEADER m_dib;
    CVQCompressor m_compressor;
    BYTE* m_pBits;
    VQTHEADER m_header;
    WORD m_codebook[256][4];  // memory order: texels 0, 1 the lower row of the block
    BYTE* m_pIndexMap;        // level 0, block rows bottom-up
    BOOL m_bMipmapped;
    int m_nLevels;
    int m_nPixelFormat;
    int m_nDocKind;
    CString m_strTexturePath;
};
