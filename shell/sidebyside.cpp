/*
 * Turns a half of a window into pixels to draw or to read, and lists the halves a document can be
 * paired with. Show takes the pixels from one of three places: the texture's origin, a mip level
 * decoded into the object's own buffer, or the document's own bits. GetPixel goes through Show, so
 * it reads what is drawn. The result only points at that memory, so the picture of a decoded level
 * is good until the next decoding or Forget.
 */
#include "shell/sidebyside.h"

#include <algorithm>

#include "platform/qt/winapp.h"
#include "shell/appdoc.h"
#include "shell/compare.h"

namespace {

// The exponent of a power of two.
int Log2(int n) {
    // Rounds down for other numbers (5 gives 2) and gives 0 for 1 or less.
    int k = 0;
    while (n > 1) {
        n >>= 1;
        ++k;
    }
    return k;
}

}  // namespace

CTextureOrigin* OriginOf(const CPelmorDoc* pDoc) {
    // A null pDoc casts to null and so gives null, which OtherHalves relies on when its own cast
    // of a document fails.
    auto* pAppDoc = dynamic_cast<const CAppDoc*>(pDoc);
    return pAppDoc ? pAppDoc->GetOrigin() : nullptr;
}

HALF MakeHalf(CPelmorDoc* pDoc, int nShow) {
    auto* pAppDoc = dynamic_cast<CAppDoc*>(pDoc);
    return HALF{pDoc, nShow, pAppDoc ? pAppDoc->GetSerial() : 0};
}

void CHalfPicture::Forget() {
    m_pLevel.reset();
    m_pDecoded = nullptr;
}

SHOWNPICTURE CHalfPicture::Show(const HALF& half, int nLevel, BOOL bScaled) {
    SHOWNPICTURE shown;
    CPelmorDoc* pDoc = half.pDoc;
    if (!pDoc || nLevel < 0 || (nLevel > 0 && nLevel >= pDoc->GetLevelCount())) return shown;
    if (half.nShow != SHOW_TEXTURE) {
        CTextureOrigin* pOrigin = OriginOf(pDoc);
        if (!pOrigin) return shown;
        const PICTUREVIEW image = half.nShow == SHOW_SOURCE ? pOrigin->GetSourceLevel(*pDoc, nLevel)
                                                            : pOrigin->GetDifference(*pDoc, nLevel);
        if (!image.pBits) return shown;  // no room for it
        if (half.nShow == SHOW_SOURCE && image.nFormat == PF_RGB1555) shown.nAlpha = ALPHA_BIT15;
        shown.pBits = image.pBits;
        shown.pDib = image.pDib;
    } else if (nLevel > 0) {
        // The serial is compared as well as the address, because a new document can be allocated
        // where a closed one was.
        if (m_pDecoded != pDoc || m_nDecodedSerial != half.nSerial || m_nDecodedLevel != nLevel) {
            // Cleared first, so that a failed decoding is not taken for a finished one by the next
            // call.
            m_pDecoded = nullptr;
            if (!m_pLevel) m_pLevel = std::make_unique<CLevelPicture>();
            // A level that cannot be decoded shows nothing.
            if (!pDoc->DecodeLevel(nLevel, *m_pLevel)) return shown;
            m_pDecoded = pDoc;
            m_nDecodedSerial = half.nSerial;
            m_nDecodedLevel = nLevel;
        }
        shown.pBits = m_pLevel->GetBits();
        shown.pDib = m_pLevel->GetBitmapInfo();
    } else {
        shown.pBits = pDoc->GetBits();
        shown.pDib = pDoc->GetBitmapInfo();
    }
    if (!shown.pBits) return SHOWNPICTURE();
    // Set for the source and the difference too, so that marking a codeword dims the same blocks
    // in either half.
    if (pDoc->GetDocKind() == DOC_TEXTURE) shown.pIndexMap = pDoc->GetLevelIndexMap(nLevel);
    if (half.nShow == SHOW_TEXTURE && pDoc->m_nPixelFormat == PF_RGB1555) {
        shown.nAlpha = pDoc->GetDocKind() == DOC_TEXTURE ? ALPHA_BLOCK0 : ALPHA_BIT15;
    }
    if (bScaled && nLevel > 0) {
        // A level 16 wide of a texture 64 wide gets Log2(64 / 16) = 2. Each side has its own
        // shift, as the two may shrink by different ratios.
        shown.nShiftX = Log2(pDoc->GetWidth() / std::max(1, pDoc->GetLevelWidth(nLevel)));
        shown.nShiftY = Log2(pDoc->GetHeight() / std::max(1, pDoc->GetLevelHeight(nLevel)));
    }
    return shown;
}

BOOL CHalfPicture::GetPixel(const HALF& half, int nLevel, int x, int y, RGB8* pColour,
                            BOOL* pbClear) {
    const SHOWNPICTURE shown = Show(half, nLevel, FALSE);
    const int nWidth = shown.GetWidth(), nHeight = shown.GetHeight();
    if (!shown.pBits || x < 0 || y < 0 || x >= nWidth || y >= nHeight) return FALSE;
    // Rows bottom-up, as documents hold them.
    const std::size_t i = std::size_t(nHeight - 1 - y) * std::size_t(nWidth) + std::size_t(x);
    const DIBHEADER& dib = *shown.pDib;
    BOOL bClear = FALSE;
    if (dib.bmiHeader.biBitCount == 32) {
        *pColour = PixelRgb8<PF_RGB888>(shown.pBits, i);
    } else if (dib.masks[0] == 0x7C00) {
        *pColour = PixelRgb8<PF_RGB1555>(shown.pBits, i);
        // Pixels are little-endian, so bit 15 is the top bit of the second byte.
        bClear = !(shown.pBits[2 * i + 1] & 0x80);
    } else {
        *pColour = PixelRgb8<PF_RGB565>(shown.pBits, i);
    }
    if (pbClear) *pbClear = bClear;
    return TRUE;
}

std::vector<HALF> OtherHalves(CPelmorDoc* pDoc) {
    std::vector<HALF> halves;
    if (!pDoc) return halves;
    CTextureOrigin* pOrigin = OriginOf(pDoc);
    const CSourcePicture* pPicture = nullptr;
    if (pOrigin) {
        halves.push_back(MakeHalf(pDoc, SHOW_SOURCE));
        halves.push_back(MakeHalf(pDoc, SHOW_DIFFERENCE));
        pPicture = pOrigin->GetSource();
    } else if (auto* pBitmap = dynamic_cast<CAppDoc*>(pDoc)) {
        pPicture = pBitmap->PeekSourcePicture();
    }
    CWinApp* pApp = AfxGetApp();
    CMultiDocTemplate* pTemplate = pApp ? pApp->GetDocTemplate() : nullptr;
    // The source and the difference are already in the list by now and are returned even without a
    // template.
    if (!pPicture || !pTemplate) return halves;
    for (CDocument* pOther : pTemplate->GetDocuments()) {
        auto* pTexture = dynamic_cast<CPelmorDoc*>(pOther);
        CTextureOrigin* pOtherOrigin = OriginOf(pTexture);
        // Sources are matched by address: two textures pair only when they share one picture
        // object, not when their pixels are merely equal.
        if (pTexture != pDoc && pOtherOrigin && pOtherOrigin->GetSource() == pPicture) {
            halves.push_back(MakeHalf(pTexture, SHOW_TEXTURE));
        }
    }
    return halves;
}

CString HalfName(const HALF& half, const CPelmorDoc* pOwn) {
    switch (half.nShow) {
        case SHOW_SOURCE:
            return "Source";
        case SHOW_DIFFERENCE: {
            CString strName;
            strName.Format("Difference x%d", DIFFERENCE_GAIN);
            return strName;
        }
        default:
            if (half.pDoc != pOwn && half.pDoc) return half.pDoc->GetTitle();
            return half.pDoc && half.pDoc->GetDocKind() == DOC_TEXTURE ? "Texture" : "Picture";
    }
}
