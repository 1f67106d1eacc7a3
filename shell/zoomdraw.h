#pragma once
// Zoom and drawing for the view. A zoom is a power of two from 1/4 to 32,
// kept as its exponent. At 1 and more every pixel is a square of whole
// device pixels in the colours 1:1 shows, with a grid over the pixels (and
// a stronger one between the 2x2 blocks) from a zoom of 8 up;
// at 1/2 and 1/4 each device pixel is the mean of the 2x2 or 4x4 pixels it
// covers (rounded, in those same 8-bit colours), so thin lines keep their
// weight. A picture may be shown tiled, 3 x 3 times, to show its seams.
// A picture may stand for a larger one (a mip level shown at the size of
// level 0): each of its pixels then covers a power of two of device pixels
// more in each direction. Only what is in view is drawn, and where a
// picture's pixels are transparent a checkerboard shows through when asked
// (a mean counts the checkerboard under its transparent pixels). The blocks
// of one codeword can be marked: every other block is dimmed.

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/core/cstring.h"
#include "platform/core/dib.h"
#include "platform/qt/view.h"

constexpr int ZOOM_SMALLEST = -2;  // 1/4
constexpr int ZOOM_LARGEST = 5;    // 32
// The smallest zoom that draws the pixel grid: 8 device pixels a pixel.
constexpr int ZOOM_GRID = 3;
// How many times a tiled picture repeats each way.
constexpr int TILE_COUNT = 3;

// The zoom as users read it: "25%", "100%", "3200%".
CString ZoomText(int nZoom);

// Which pixels of a picture are transparent.
enum PICTUREALPHA {
    ALPHA_NONE,
    ALPHA_BIT15,   // an RGB 1555 picture: pixels whose top bit is clear
    ALPHA_BLOCK0,  // a texture made from one: the blocks on codeword 0
};

// One picture as the view shows it.
struct SHOWNPICTURE {
    const BYTE* pBits = nullptr;  // a DIB as documents hold them: packed rows, bottom-up
    const DIBHEADER* pDib = nullptr;
    int nAlpha = ALPHA_NONE;
    // A texture's index map of this level (for ALPHA_BLOCK0 and marking):
    // one byte a 2x2 block, block rows bottom-up; null for a bitmap.
    const BYTE* pIndexMap = nullptr;
    int nShiftX = 0;  // each pixel covers 2^nShiftX times more device pixels
    int nShiftY = 0;

    int GetWidth() const { return pDib ? pDib->bmiHeader.biWidth : 0; }
    int GetHeight() const;
};

// How a picture is drawn.
struct DRAWSTYLE {
    int nZoom = 0;
    int nTiles = 1;  // 1, or TILE_COUNT for a tiled picture
    BOOL bTransparency = FALSE;
    int nCell = 8;     // the checkerboard's cells, in device pixels
    int nMarked = -1;  // the codeword whose blocks stand out; -1 none
};

// The picture's size in device pixels at zoom nZoom, nTiles times each way
// (at least 1 x 1 for a picture).
CSize ZoomedSize(const SHOWNPICTURE& picture, int nZoom, int nTiles = 1);
// The largest zoom at which a picture of that size (device pixels at zoom
// 0) fits into room (device pixels), ZOOM_SMALLEST when none does.
int FittingZoom(QSize picture, QSize room);

// Draws pictures for one view, keeping the last one's pixels ready.
class CPictureDrawer {
public:
    // Draws the region rcDevice (device pixels of the whole zoomed picture)
    // of the picture at that place of pDC. FALSE when there is nothing it
    // can draw.
    BOOL Draw(CDC* pDC, const SHOWNPICTURE& picture, const DRAWSTYLE& style, const QRect& rcDevice);
    // Forgets the last picture: its pixels may go, or be replaced at the same place.
    void Forget();

private:
    // The sums of one box of pixels a device pixel shows when zoomed out.
    struct BOX {
        std::uint16_t r, g, b;  // of the opaque pixels
        std::uint8_t nPixels, nOpaque;
    };
    BOOL Prepare(const SHOWNPICTURE& picture, BOOL bTransparency);
    // The boxes of nFactorX x nFactorY pixels, made once for the picture.
    // A side shorter than its box spans the tiles, so the box means the
    // pixels of all it covers.
    void PrepareBoxes(int nFactorX, int nFactorY, int nTiles);
    QImage m_image;  // the picture top-down; alpha 0 where transparent (when asked)
    const BYTE* m_pBits = nullptr;
    BOOL m_bTransparency = FALSE;
    std::vector<BOX> m_boxes;  // rows top-down
    int m_nBoxesX = 0, m_nBoxesY = 0;
    int m_nFactorX = 0, m_nFactorY = 0;
};
