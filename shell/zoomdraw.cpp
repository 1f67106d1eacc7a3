#include "shell/zoomdraw.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace {

// The checkerboard's two greys.
constexpr QRgb CHECK_LIGHT = 0xFFFFFFFF;
constexpr QRgb CHECK_DARK = 0xFFCCCCCC;

// Device pixel n of a zoomed side, in pixels of the picture: a shift by the
// zoom's exponent and the picture's own, either way.
int PicturePixel(int n, int nShift) {
    return nShift >= 0 ? n >> nShift : n << -nShift;
}

int ZoomedSide(int nSide, int nShift) {
    if (nShift >= 0) return nSide << nShift;
    const int nStep = 1 << -nShift;
    return std::max(1, (nSide + nStep - 1) / nStep);
}

}  // namespace

CString ZoomText(int nZoom) {
    CString strText;
    if (nZoom >= 0) {
        strText.Format("%d%%", 100 << nZoom);
    } else {
        strText.Format("%d%%", 100 >> -nZoom);
    }
    return strText;
}

int SHOWNPICTURE::GetHeight() const {
    if (!pDib) return 0;
    const LONG nHeight = pDib->bmiHeader.biHeight;
    return nHeight < 0 ? -nHeight : nHeight;
}

CSize ZoomedSize(const SHOWNPICTURE& picture, int nZoom) {
    const int nWidth = picture.GetWidth(), nHeight = picture.GetHeight();
    if (nWidth <= 0 || nHeight <= 0) return CSize{};
    return CSize{ZoomedSide(nWidth, nZoom + picture.nShiftX),
                 ZoomedSide(nHeight, nZoom + picture.nShiftY)};
}

void CPictureDrawer::Forget() {
    m_image = QImage();
    m_pBits = nullptr;
}

BOOL CPictureDrawer::Prepare(const SHOWNPICTURE& picture, BOOL bTransparency) {
    bTransparency = bTransparency && picture.nAlpha != ALPHA_NONE;
    if (!m_image.isNull() && m_pBits == picture.pBits && m_bTransparency == bTransparency) {
        return TRUE;
    }
    Forget();
    const QImage dib = DibImage(picture.pBits, picture.pDib);
    if (dib.isNull()) return FALSE;
    // The colours StretchDIBits shows, top row first.
    QImage image = dib.convertToFormat(QImage::Format_ARGB32);
    if (picture.pDib->bmiHeader.biHeight > 0) image.mirror(false, true);
    if (image.isNull()) return FALSE;  // no memory for it
    const int nWidth = image.width(), nHeight = image.height();
    auto clear = [&image, nHeight](int x, int nBufferRow) {
        QRgb* pRow = reinterpret_cast<QRgb*>(image.scanLine(nHeight - 1 - nBufferRow));
        pRow[x] &= 0x00FFFFFF;
    };
    if (bTransparency && picture.nAlpha == ALPHA_BIT15 &&
        picture.pDib->bmiHeader.biBitCount == 16) {
        const BYTE* pBits = picture.pBits;
        for (int y = 0; y < nHeight; ++y) {
            for (int x = 0; x < nWidth; ++x, pBits += 2) {
                if (!(pBits[1] & 0x80)) clear(x, y);
            }
        }
    } else if (bTransparency && picture.nAlpha == ALPHA_BLOCK0 && picture.pIndexMap) {
        const BYTE* pIndex = picture.pIndexMap;
        for (int by = 0; by < nHeight / 2; ++by) {
            for (int bx = 0; bx < nWidth / 2; ++bx, ++pIndex) {
                if (*pIndex != 0) continue;
                for (int t = 0; t < 4; ++t) clear(2 * bx + t % 2, 2 * by + t / 2);
            }
        }
    }
    m_image = std::move(image);
    m_pBits = picture.pBits;
    m_bTransparency = bTransparency;
    return TRUE;
}

BOOL CPictureDrawer::Draw(CDC* pDC, const SHOWNPICTURE& picture, int nZoom, BOOL bTransparency,
                          const QRect& rcDevice, int nCell) {
    if (!pDC || !pDC->m_pPainter || !Prepare(picture, bTransparency)) return FALSE;
    const CSize total = ZoomedSize(picture, nZoom);
    const QRect rc = rcDevice.intersected(QRect(0, 0, total.cx, total.cy));
    if (rc.isEmpty()) return TRUE;
    QImage out(rc.size(), QImage::Format_RGB32);
    if (out.isNull()) return FALSE;
    const int nShiftX = nZoom + picture.nShiftX, nShiftY = nZoom + picture.nShiftY;
    const int nLastX = m_image.width() - 1, nLastY = m_image.height() - 1;
    std::vector<int> columns(static_cast<size_t>(rc.width()));
    for (int i = 0; i < rc.width(); ++i) {
        columns[size_t(i)] = std::min(PicturePixel(rc.x() + i, nShiftX), nLastX);
    }
    nCell = std::max(1, nCell);
    for (int j = 0; j < rc.height(); ++j) {
        const int y = rc.y() + j;
        const auto* pSource = reinterpret_cast<const QRgb*>(
            m_image.constScanLine(std::min(PicturePixel(y, nShiftY), nLastY)));
        auto* pOut = reinterpret_cast<QRgb*>(out.scanLine(j));
        const int nRowCell = y / nCell;
        for (int i = 0; i < rc.width(); ++i) {
            const QRgb c = pSource[columns[size_t(i)]];
            if (m_bTransparency && qAlpha(c) == 0) {
                pOut[i] = ((rc.x() + i) / nCell + nRowCell) & 1 ? CHECK_DARK : CHECK_LIGHT;
            } else {
                pOut[i] = c | 0xFF000000;
            }
        }
    }
    pDC->m_pPainter->drawImage(rc.topLeft(), out);
    return TRUE;
}
