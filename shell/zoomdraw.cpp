/*
 * Draws the visible part of a zoomed and possibly tiled picture. Prepare turns the DIB into a
 * top-down image with alpha 0 on transparent pixels; Draw then fills an output image of the
 * visible rectangle, from the box sums of PrepareBoxes when either side shrinks, otherwise by
 * repeating source pixels. ZoomedSize bounds that rectangle with the same sums of zoom and picture
 * shift that Draw uses. Image and sums are kept between calls and recognised by the address of the
 * bits, so Forget has to be called when the pixels change in place.
 */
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
    // Rounds up, so that a last, partly filled box still gets a device pixel: 5 pixels at shift -2
    // give (5 + 3) / 4 = 2.
    const int nStep = 1 << -nShift;
    return std::max(1, (nSide + nStep - 1) / nStep);
}

// The grid's line over colour c: toward black on light pixels, toward white
// on dark ones, by nWeight quarters.
QRgb GridLine(QRgb c, int nWeight) {
    const int nLight = (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11) / 100;
    const int nTo = nLight >= 128 ? 0 : 255;
    // The 2 rounds the division by 4. White goes to (255 * 3 + 2) / 4 = 191 at weight 1 and to 128
    // at weight 2.
    auto mix = [nWeight, nTo](int v) { return (v * (4 - nWeight) + nTo * nWeight + 2) / 4; };
    return qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
}

// A block that is not the marked codeword's, dimmed.
QRgb Dimmed(QRgb c) {
    // Maps 0..255 onto 40..125, so that even black blocks change visibly.
    return qRgb(qRed(c) / 3 + 40, qGreen(c) / 3 + 40, qBlue(c) / 3 + 40);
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

CSize ZoomedSize(const SHOWNPICTURE& picture, int nZoom, int nTiles) {
    const int nWidth = picture.GetWidth(), nHeight = picture.GetHeight();
    if (nWidth <= 0 || nHeight <= 0) return CSize{};
    // The tiles are multiplied in before the rounding: a picture 1 pixel wide shown 3 times at 1/4
    // is (3 + 3) / 4 = 1 device pixel wide, not 3.
    nTiles = std::max(1, nTiles);
    return CSize{ZoomedSide(nWidth * nTiles, nZoom + picture.nShiftX),
                 ZoomedSide(nHeight * nTiles, nZoom + picture.nShiftY)};
}

int FittingZoom(QSize picture, QSize room) {
    for (int nZoom = ZOOM_LARGEST; nZoom > ZOOM_SMALLEST; --nZoom) {
        if (ZoomedSide(picture.width(), nZoom) <= room.width() &&
            ZoomedSide(picture.height(), nZoom) <= room.height()) {
            return nZoom;
        }
    }
    return ZOOM_SMALLEST;
}

void CPictureDrawer::Forget() {
    m_image = QImage();
    m_pBits = nullptr;
    m_boxes.clear();
    // Real factors are at least 1, so zeros make PrepareBoxes build anew.
    m_nFactorX = m_nFactorY = 0;
}

void CPictureDrawer::PrepareBoxes(int nFactorX, int nFactorY, int nTiles) {
    const int nWidth = m_image.width(), nHeight = m_image.height();
    // Only a side shorter than its box needs the tiles counted.
    const int nExtentX = nWidth % nFactorX ? nWidth * nTiles : nWidth;
    // A side that is a multiple of the factor repeats whole boxes, so those of one tile are
    // enough. A side of 2 with factor 4 and 3 tiles covers 6 pixels, which makes 2 boxes of 4 and
    // 2 pixels.
    const int nExtentY = nHeight % nFactorY ? nHeight * nTiles : nHeight;
    const int nBoxesX = (nExtentX + nFactorX - 1) / nFactorX;
    const int nBoxesY = (nExtentY + nFactorY - 1) / nFactorY;
    // The box counts are compared too, because a change in the number of tiles can change them
    // under the same factors.
    if (m_nFactorX == nFactorX && m_nFactorY == nFactorY && m_nBoxesX == nBoxesX &&
        m_nBoxesY == nBoxesY && !m_boxes.empty()) {
        return;
    }
    m_nBoxesX = nBoxesX;
    m_nBoxesY = nBoxesY;
    // At the smallest zoom a box has at most 4 x 4 pixels and a sum at most 16 * 255 = 4080, well
    // within 16 bits. Boxes of 16 x 16 would already overflow the 8-bit counts.
    m_boxes.assign(std::size_t(m_nBoxesX) * std::size_t(m_nBoxesY), BOX{});
    for (int y = 0; y < nExtentY; ++y) {
        const auto* pRow = reinterpret_cast<const QRgb*>(m_image.constScanLine(y % nHeight));
        BOX* pBoxes = &m_boxes[std::size_t(y / nFactorY) * std::size_t(m_nBoxesX)];
        for (int x = 0; x < nExtentX; ++x) {
            BOX& box = pBoxes[x / nFactorX];
            ++box.nPixels;
            const QRgb c = pRow[x % nWidth];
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
    // A picture without transparency gives the same image either way, so switching the option does
    // not rebuild it.
    bTransparency = bTransparency && picture.nAlpha != ALPHA_NONE;
    if (!m_image.isNull() && m_pBits == picture.pBits && m_bTransparency == bTransparency) {
        return TRUE;
    }
    // Also drops the box sums, which depend on the transparency, and leaves nothing stale behind
    // if a step below fails.
    Forget();
    const QImage dib = DibImage(picture.pBits, picture.pDib);
    if (dib.isNull()) return FALSE;
    // The colours StretchDIBits shows, top row first.
    QImage image = dib.convertToFormat(QImage::Format_ARGB32);
    if (picture.pDib->bmiHeader.biHeight > 0) image.mirror(false, true);
    if (image.isNull()) return FALSE;  // no memory for it
    const int nWidth = image.width(), nHeight = image.height();
    auto clear = [&image, nHeight](int x, int nBufferRow) {
        // Buffer rows count from the bottom and image rows from the top, so buffer row 0 is the
        // last image row.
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
                // t runs over the block's four pixels: t = 3 is column 1 of its upper buffer row.
                for (int t = 0; t < 4; ++t) clear(2 * bx + t % 2, 2 * by + t / 2);
            }
        }
    }
    m_image = std::move(image);
    m_pBits = picture.pBits;
    m_bTransparency = bTransparency;
    return TRUE;
}

BOOL CPictureDrawer::Draw(CDC* pDC, const SHOWNPICTURE& picture, const DRAWSTYLE& style,
                          const QRect& rcDevice) {
    if (!pDC || !pDC->m_pPainter || !Prepare(picture, style.bTransparency)) return FALSE;
    const int nTiles = std::max(1, style.nTiles);
    const CSize total = ZoomedSize(picture, style.nZoom, nTiles);
    const QRect rc = rcDevice.intersected(QRect(0, 0, total.cx, total.cy));
    // Nothing in view counts as success. Past this point device coordinates are never negative,
    // which the shifts and remainders below need.
    if (rc.isEmpty()) return TRUE;
    QImage out(rc.size(), QImage::Format_RGB32);
    if (out.isNull()) return FALSE;
    const int nShiftX = style.nZoom + picture.nShiftX, nShiftY = style.nZoom + picture.nShiftY;
    const int nWidth = m_image.width(), nHeight = m_image.height();
    const int nCell = std::max(1, style.nCell);
    // Takes coordinates of the whole zoomed picture, not of rc, so that parts painted separately
    // join without a break in the pattern.
    auto checker = [nCell](int x, int y) {
        return (x / nCell + y / nCell) & 1 ? CHECK_DARK : CHECK_LIGHT;
    };
    // Whether any block in pixels [x0, x0 + nSpanX) x [y0, y0 + nSpanY) of
    // the (tiled) picture, rows top-down, is on the marked codeword.
    const BYTE* pMarkMap = style.nMarked >= 0 ? picture.pIndexMap : nullptr;
    const int nBlocksX = nWidth / 2, nBlocksY = nHeight / 2;
    auto marked = [&](int x0, int y0, int nSpanX, int nSpanY) {
        for (int y = y0; y < y0 + nSpanY; y += 2) {
            // Block rows are bottom-up: with 8 pixel rows, row 0 is in block row 3. A picture one
            // pixel high has no block rows, so by is -1 and nothing counts as marked.
            const int by = nBlocksY - 1 - (y % nHeight) / 2;
            for (int x = x0; x < x0 + nSpanX; x += 2) {
                const int bx = (x % nWidth) / 2;
                if (by >= 0 && bx < nBlocksX &&
                    pMarkMap[std::size_t(by) * std::size_t(nBlocksX) + std::size_t(bx)] ==
                        style.nMarked) {
                    return true;
                }
            }
        }
        return false;
    };

    if (nShiftX < 0 || nShiftY < 0) {
        // Each device pixel is one box; a side that grows keeps boxes one pixel across.
        const int nFactorX = 1 << std::max(0, -nShiftX), nFactorY = 1 << std::max(0, -nShiftY);
        PrepareBoxes(nFactorX, nFactorY, nTiles);
        // With one side shrinking and the other growing, say shifts of -1 and 1, boxes are 2 x 1
        // pixels and each fills two device rows.
        const int nUpX = std::max(0, nShiftX), nUpY = std::max(0, nShiftY);
        for (int j = 0; j < rc.height(); ++j) {
            const int y = rc.y() + j;
            const int nBoxY = (y >> nUpY) % m_nBoxesY;
            const BOX* pRow = &m_boxes[std::size_t(nBoxY) * std::size_t(m_nBoxesX)];
            auto* pOut = reinterpret_cast<QRgb*>(out.scanLine(j));
            for (int i = 0; i < rc.width(); ++i) {
                const int x = rc.x() + i;
                const int nBoxX = (x >> nUpX) % m_nBoxesX;
                const BOX& box = pRow[nBoxX];
                const int n = std::max<int>(1, box.nPixels);
                int r = box.r, g = box.g, b = box.b;
                // Transparent pixels count as the checkerboard's colour here: one opaque 255 and
                // three over the dark grey 204 give (255 + 612 + 2) / 4 = 217.
                if (box.nOpaque < box.nPixels) {
                    const QRgb c = checker(x, y);
                    const int nClear = box.nPixels - box.nOpaque;
                    r += nClear * qRed(c);
                    g += nClear * qGreen(c);
                    b += nClear * qBlue(c);
                }
                QRgb c = qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
                // One marked block is enough to keep the whole box bright, so that a lone block
                // does not vanish when zoomed out.
                if (pMarkMap && !marked(nBoxX * nFactorX, nBoxY * nFactorY, nFactorX, nFactorY)) {
                    c = Dimmed(c);
                }
                pOut[i] = c;
            }
        }
        pDC->m_pPainter->drawImage(rc.topLeft(), out);
        return TRUE;
    }

    std::vector<int> columns(static_cast<size_t>(rc.width()));
    // The source column is the same on each row, so it is worked out once: at shift 3 and width
    // 64, device column 520 is pixel 65 and wraps to 1.
    for (int i = 0; i < rc.width(); ++i) columns[size_t(i)] = ((rc.x() + i) >> nShiftX) % nWidth;
    const bool bGrid = style.nZoom >= ZOOM_GRID;
    const int nPixelMaskX = (1 << nShiftX) - 1, nPixelMaskY = (1 << nShiftY) - 1;
    for (int j = 0; j < rc.height(); ++j) {
        const int y = rc.y() + j;
        const int nRow = (y >> nShiftY) % nHeight;
        const auto* pSource = reinterpret_cast<const QRgb*>(m_image.constScanLine(nRow));
        auto* pOut = reinterpret_cast<QRgb*>(out.scanLine(j));
        // The grid's weight on this row: 2 between blocks, 1 between pixels.
        const int nRowLine = !bGrid || (y & nPixelMaskY) ? 0 : (y >> nShiftY) % 2 ? 1 : 2;
        for (int i = 0; i < rc.width(); ++i) {
            const int x = rc.x() + i;
            const QRgb c = pSource[columns[size_t(i)]];
            QRgb p = m_bTransparency && qAlpha(c) == 0 ? checker(x, y) : c | 0xFF000000;
            // Dimmed before the grid is laid over it, so that the line is chosen to contrast with
            // the dimmed colour.
            if (pMarkMap && !marked(columns[size_t(i)], nRow, 1, 1)) p = Dimmed(p);
            if (bGrid) {
                // Where a row line and a column line cross, the stronger one wins.
                const int nLine = std::max(nRowLine, (x & nPixelMaskX)    ? 0
                                                     : (x >> nShiftX) % 2 ? 1
                                                                          : 2);
                if (nLine) p = GridLine(p, nLine);
            }
            pOut[i] = p;
        }
    }
    pDC->m_pPainter->drawImage(rc.topLeft(), out);
    return TRUE;
}
