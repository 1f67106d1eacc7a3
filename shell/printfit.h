#pragma once
// Where a print puts the picture: one printer dot per pixel at the
// top-left of the printable area (the default), or, when Print Setup chose
// "Fit to page", as large as the page allows with every pixel the same
// whole number of dots each way, proportions kept, in the middle of the
// page. A picture larger than the page at one dot a pixel is shrunk to fit.

#include <QRect>

#include "platform/qt/view.h"

// The rectangle, in the printer's device pixels, that a picture of
// nWidth x nHeight pixels takes on the page pDC prints on.
QRect PrintPlace(CDC* pDC, int nWidth, int nHeight);
// The same for a page of size page (device pixels) and the choice made.
QRect PrintPlaceOnPage(QSize page, int nWidth, int nHeight, BOOL bFitToPage);
