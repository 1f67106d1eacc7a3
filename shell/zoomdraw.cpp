#include "shell/zoomdraw.h"

#include <QPainter>
#include <algorithm>
#include <vector>

namespace {

// The checkerboard's two greys.
constexpr QRgb CHECK_LIGHT = 0xFFFFFFFF;
constexpr QRgb CHECK_DARK = 0xFFCCCCCC;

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
    m_boxes.clear();
    m_nFactorX = m_nFactorY = 0;
}

void CPictureDrawer::PrepareBoxes(int nFactorX, int nFactorY) {
    if (m_nFactorX == nFactorX && m_nFactorY == nFactorY && !m_boxes.empty()) return;
    const int nWidth = m_image.width(), nHeight = m_image.height();
    m_nBoxesX = (nWidth + nFactorX - 1) / nFactorX;
    m_nBoxesY = (nHeight + nFactorY - 1) / nFactorY;
    m_boxes.assign(std::size_t(m_nBoxesX) * std::size_t(m_nBoxesY), BOX{});
    for (int y = 0; y < nHeight; ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        BOX* pBoxes = &m_boxes[std::size_t(y / nFactorY) * std::size_t(m_nBoxesX)];
        for (int x = 0; x < nWidth; ++x) {
            BOX& box = pBoxes[x / nFactorX];
            ++box.nPixels;
            const QRgb c = pRow[x];
            if (m_bTransparency && qAlpha(c) == 0) continue;
            ++box.nOpaque;
            box.r = std::uint16_t(box.r + qRed(c));
            box.g = std::uint16_t(box.g + qGreen(c));
            box.b = std::uint16_t(box.b + qBlue(c));
        }
    }
    m_nFactorX = nFactorX;
    m_nFactorY = nFactorY;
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
    nCell = std::max(1, nCell);
    auto checker = [&rc, nCell](int i, int y) {
        return ((rc.x() + i) / nCell + y / nCell) & 1 ? CHECK_DARK : CHECK_LIGHT;
    };
    if (nShiftX < 0 || nShiftY < 0) {
        // Each device pixel is one box; a side that grows keeps boxes one pixel across.
        PrepareBoxes(1 << std::max(0, -nShiftX), 1 << std::max(0, -nShiftY));
        const int nUpX = std::max(0, nShiftX), nUpY = std::max(0, nShiftY);
        for (int j = 0; j < rc.height(); ++j) {
            const int y = rc.y() + j;
            const BOX* pRow =
                &m_boxes[std::size_t(std::min(y >> nUpY, m_nBoxesY - 1)) * std::size_t(m_nBoxesX)];
            auto* pOut = reinterpret_cast<QRgb*>(out.scanLine(j));
            for (int i = 0; i < rc.width(); ++i) {
                const BOX& box = pRow[std::min((rc.x() + i) >> nUpX, m_nBoxesX - 1)];
                const int n = std::max<int>(1, box.nPixels);
                int r = box.r, g = box.g, b = box.b;
                if (box.nOpaque < box.nPixels) {
                    const QRgb c = checker(i, y);
                    const int nClear = box.nPixels - box.nOpaque;
                    r += nClear * qRed(c);
                    g += nClear * qGreen(c);
                    b += nClear * qBlue(c);
                }
                pOut[i] = qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
            }
        }
        pDC->m_pPainter->drawImage(rc.topLeft(), out);
        return TRUE;
    }
    const int nLastX = m_image.width() - 1, nLastY = m_image.height() - 1;
    std::vector<int> columns(static_cast<size_t>(rc.width()));
    for (int i = 0; i < rc.width(); ++i) {
        columns[size_t(i)] = std::min((rc.x() + i) >> nShiftX, nLastX);
    }
    for (int j = 0; j < rc.height(); ++j) {
        const int y = rc.y() + j;
        const auto* pSource =
            reinterpret_cast<const QRgb*>(m_image.constScanLine(std::min(y >> nShiftY, nLastY)));
        auto* pOut = reinterpret_cast<QRgb*>(out.scanLine(j));
        for (int i = 0; i < rc.width(); ++i) {
            const QRgb c = pSource[columns[size_t(i)]];
            if (m_bTransparency && qAlpha(c) == 0) {
                pOut[i] = checker(i, y);
            } else {
                pOut[i] = c | 0xFF000000;
            }
        }
    }
    pDC->m_pPainter->drawImage(rc.topLeft(), out);
    return TRUE;
}
