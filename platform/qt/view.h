#pragma once
// CView: the widget that shows one document in a child frame, and prints
// and previews it through the same OnDraw. CScrollView scrolls a fixed
// total size at one device pixel per logical unit, top-left anchored, also
// on scaled screens: there the window and the scroll bars count the
// toolkit's logical pixels, so they measure the total divided by the
// device pixel ratio.
// StretchDIBits draws a packed bit-field DIB (16 or 32 bits a pixel, rows
// bottom-up) as it stands: the buffer is wrapped, never converted.

#include <QAbstractScrollArea>

#include "platform/core/cstring.h"
#include "platform/core/dib.h"
#include "platform/qt/frames.h"

class QImage;
class QPainter;
class QPrinter;

struct CSize {
    int cx = 0;
    int cy = 0;
};

// The device a view draws on: the screen, a printer or the print preview.
class CDC {
public:
    CDC(QPainter* pPainter, BOOL bPrinting) : m_pPainter(pPainter), m_bPrinting(bPrinting) {}
    BOOL IsPrinting() const { return m_bPrinting; }
    QPainter* m_pPainter;

private:
    BOOL m_bPrinting;
};

struct CPrintInfo {
    BOOL m_bPreview = FALSE;
    BOOL m_bDirect = FALSE;
    QPrinter* m_pPrinter = nullptr;
};

constexpr int MM_TEXT = 1;
constexpr UINT DIB_RGB_COLORS = 0;
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr int GDI_ERROR = -1;

// The DIB as an image over its buffer, not a copy: rows as the buffer holds
// them (bottom-up for a positive height), in the colours StretchDIBits
// shows. A null image for a header it cannot draw or a buffer that is not there.
QImage DibImage(const void* pBits, const DIBHEADER* pbmi);

// Returns the number of rows drawn, 0 when there is nothing to draw, or
// GDI_ERROR for a header it cannot draw.
int StretchDIBits(CDC* pDC, int xDest, int yDest, int nDestWidth, int nDestHeight, int xSrc,
                  int ySrc, int nSrcWidth, int nSrcHeight, const void* pBits, const DIBHEADER* pbmi,
                  UINT iUsage, DWORD dwRop);

class CView : public QAbstractScrollArea, public CWnd {
    Q_OBJECT
public:
    CView();
    ~CView() override;
    virtual BOOL PreCreateWindow() { return TRUE; }

    CDocument* GetDocument() const { return m_pDocument; }
    CMDIChildWnd* GetParentFrame() const;
    virtual void OnInitialUpdate();
    virtual void OnDraw(CDC* pDC) = 0;
    virtual void OnPrepareDC(CDC* pDC);

    // The size of what the view shows, in the toolkit's logical pixels;
    // invalid when it has no fixed size.
    virtual QSize GetContentSize() const { return QSize(); }
    // What the window's title adds after the document's ("400%"); empty for nothing.
    virtual CString GetTitleNote() const { return CString(); }

    virtual BOOL OnPreparePrinting(CPrintInfo* pInfo) { return DoPreparePrinting(pInfo); }
    virtual void OnBeginPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}
    virtual void OnEndPrinting(CDC* /*pDC*/, CPrintInfo* /*pInfo*/) {}
    // Print: the print dialog (cancel prints nothing). Preview: the
    // application's printer as it stands.
    BOOL DoPreparePrinting(CPrintInfo* pInfo);
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    // Prints one page on pPrinter (what OnFilePrint does after the dialog).
    void PrintPage(QPrinter* pPrinter, CPrintInfo* pInfo);

    CDocument* m_pDocument = nullptr;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};

class CScrollView : public CView {
    Q_OBJECT
public:
    void SetScrollSizes(int nMapMode, CSize sizeTotal, CSize sizePage, CSize sizeLine);
    QSize GetContentSize() const override;
    // Makes the parent frame just large enough to show the total size
    // without scroll bars (but no narrower than its title needs); with
    // bShrinkOnly it never grows. Works on a frame not yet shown.
    void ResizeParentToFit(BOOL bShrinkOnly = TRUE);
    // On the screen: one logical unit per device pixel, moved by the scroll position.
    void OnPrepareDC(CDC* pDC) override;
    // The device pixel of the total size at the view's top-left corner.
    QPoint GetDeviceScrollPosition() const;
    // Scrolls so that device pixel pt of the total comes as near the
    // top-left corner as the bars go.
    void ScrollToDevicePosition(QPoint pt);
    // What the view shows, in device pixels (of one pane).
    QSize GetDeviceViewSize() const;
    CSize GetTotalSize() const { return m_totalDev; }
    // Shows the total size nPanes times side by side (1 or 2), nGap logical
    // pixels apart, every pane scrolled alike: the scroll position and the
    // view size above are one pane's. Drawing starts in the leftmost pane.
    void SetPanes(int nPanes, int nGap);
    int GetPanes() const { return m_nPanes; }
    // Device pixels from one pane's left edge to the next one's.
    int GetPaneStride() const;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateBars();
    // The device width of one pane in a view nViewWidth logical pixels wide.
    int PaneWidth(int nViewWidth) const;
    int GapWidth() const;
    CSize m_totalDev;
    CSize m_pageDev;
    CSize m_lineDev;
    int m_nPanes = 1;
    int m_nGap = 0;
};
