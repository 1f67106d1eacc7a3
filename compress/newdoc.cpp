// The compression driver: a new texture document made from g_pSourceDoc,
// one level (Compress) or the whole mip chain (Mipmap Compress) sharing one
// codebook, named after the source with "vqt" for its last three characters.
#include <algorithm>
#include <cstring>
#include <memory>

#include "compress/chain.h"
#include "compress/reduce.h"
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "platform/core/ui.h"
#include "vq/refine.h"

namespace {

// The first e of 0..11 with 2^e == s, else 12: the base-2 logarithm of a
// power-of-two side, which is all the bitmap reader lets through.
int SideExponent(int s) {
    for (int e = 0; e <= 11; ++e) {
        if ((1 << e) == s) return e;
    }
    return 12;
}

}  // namespace

BOOL CPelmorDoc::OnNewDocument() {
    const CPelmorDoc* pSource = g_pSourceDoc;
    // Only the compress commands come here; anything else has nothing to
    // compress. A texture as source would be read in the wrong pixel format.
    if (!pSource || pSource->GetDocKind() != DOC_BITMAP || !pSource->GetBits()) return FALSE;

    const int nWidth = pSource->GetWidth();
    const int nHeight = pSource->GetHeight();
    // The reader admits sides of 1, but a level is cut into 2x2 blocks.
    if (nWidth < 2 || nHeight < 2) {
        CString strMessage;
        strMessage.Format(
            "Bitmap %s is too small to compress: both sides must be at least 2 pixels",
            pSource->GetPathName().c_str());
        AfxMessageBox(strMessage);
        return FALSE;
    }

    m_nDocKind = DOC_TEXTURE;
    std::memcpy(m_header.magic, VQT_MAGIC, sizeof m_header.magic);

    const int nLevels = std::max(SideExponent(nWidth), SideExponent(nHeight));
    m_nLevels = nLevels;
    m_bMipmapped = g_bMipmap ? TRUE : FALSE;
    const int nPushes = m_bMipmapped ? nLevels : 1;
    m_nPixelFormat = pSource->m_nPixelFormat;

    if (g_pChain && m_bMipmapped) {
        PushLevels(m_compressor, m_nPixelFormat, UINT(nWidth), UINT(nHeight), pSource->GetBits(),
                   nPushes, *g_pChain);
    } else {
        PushLevels(m_compressor, m_nPixelFormat, UINT(nWidth), UINT(nHeight), pSource->GetBits(),
                   nPushes);
    }

    // The design is the long part (most of a second at the highest
    // quality): the application keeps its windows painted meanwhile.
    const UINT nQuality = g_nQuality;
    const int nFormat = m_nPixelFormat;
    AfxGetUi().RunBusy(
        [this, nQuality, nFormat] { DesignForQuality(m_compressor, nQuality, nFormat); });

    // Large-block memory: a fresh small page costs a fault, dearer than
    // the byte copy that fills it.
    const size_t nMapBytes = size_t(nHeight / 2) * size_t(nWidth / 2);
    m_pIndexMap = static_cast<BYTE*>(AllocateLarge(nMapBytes));
    m_nLargeIndexMap = nMapBytes;
    m_header.height = static_cast<DWORD>(nHeight);
    m_header.width = static_cast<DWORD>(nWidth);
    m_compressor.GetIndexMap(0, m_pIndexMap);
    m_compressor.GetCodebook565(&m_codebook[0][0]);
    KeepCompressorLevels();
    // A failed picture allocation leaves m_pBits null; the view draws
    // nothing and the texture can still be saved. A texture made only to be
    // saved as a texture file goes without.
    if (!g_bNoPicture) DecodeTexture();

    // Only the name's ending is replaced, whatever it is: the last three
    // characters, the four of "jpeg" and "webp".
    const CString& strSourcePath = pSource->GetPathName();
    m_strTexturePath = WithEnding(strSourcePath, "vqt");
    SetPathName(m_strTexturePath, TRUE);

    // The base empties the path name again but keeps the title and the
    // recent-file entry: the texture is unsaved and has no file yet.
    if (!CDocument::OnNewDocument()) return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}
