/*
 * Draws the codeword table of the active texture and counts how many 2x2 blocks use each entry.
 * Data takes one path: Follow finds the active view, counts its document's index maps into the
 * panel's two arrays, writes the heading and hands pointers to the grid through Set. A click goes
 * the other way, from the grid through m_onChoose to Choose, which only tells the view; the panel
 * redraws when the view reports the change and Follow runs again. The grid owns none of what it
 * draws, so the arrays and the document's codebook must outlive its use of them.
 */
#include "shell/codebook.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "document/pelmordoc.h"
#include "platform/qt/frames.h"
#include "platform/qt/view.h"

namespace {

constexpr int COLUMNS = 8;
constexpr int TEXEL = 12;  // one texel's side in the panel, logical pixels
constexpr int GAP = 6;

}  // namespace

// The 256 cells: each codeword's texels and its count of blocks.
class CCodebookGrid : public QWidget {
public:
    explicit CCodebookGrid(QWidget* pParent) : QWidget(pParent) {
        setObjectName("codebookGrid");
        setMouseTracking(true);
    }
    // pCodebook null: nothing to show.
    void Set(const WORD (*pCodebook)[4], const int* pLevel, const int* pAll, int nMarked) {
        // Only the pointers are kept, and each paint or tool tip reads through them. pLevel and
        // pAll must have 256 entries whenever pCodebook is not null; with a null pCodebook they
        // are not read.
        m_pCodebook = pCodebook;
        m_pLevel = pLevel;
        m_pAll = pAll;
        m_nMarked = nMarked;
        // The size depends on m_pCodebook, so this must follow the assignments above. Without a
        // codebook the hint is 0 by 0 and the grid takes no room.
        setFixedSize(sizeHint());
        update();
    }
    QSize CellSize() const {
        // A cell is as wide as its two texels or five digits, whichever is wider, so the columns
        // stay put when the counts change.
        return QSize(std::max(2 * TEXEL, fontMetrics().horizontalAdvance("00000")) + GAP,
                     2 * TEXEL + fontMetrics().height() + GAP);
    }
    QSize sizeHint() const override {
        if (!m_pCodebook) return QSize(0, 0);
        const QSize cell = CellSize();
        return QSize(COLUMNS * cell.width() + GAP, 256 / COLUMNS * cell.height() + GAP);
    }
    QRect CellRect(int n) const {
        const QSize cell = CellSize();
        // Codewords run left to right, then down: codeword 19 is in column 19 % 8 = 3 of row 19 /
        // 8 = 2. Half a GAP is left free along the edges of the grid.
        return QRect(GAP / 2 + (n % COLUMNS) * cell.width(),
                     GAP / 2 + (n / COLUMNS) * cell.height(), cell.width(), cell.height());
    }
    // The texels of codeword n, in the cell's rectangle.
    QRect SwatchRect(int n) const {
        const QRect cell = CellRect(n);
        return QRect(cell.x() + (cell.width() - 2 * TEXEL) / 2, cell.y() + GAP / 2, 2 * TEXEL,
                     2 * TEXEL);
    }
    int CodewordAt(QPoint pt) const {
        if (!m_pCodebook) return -1;
        // The cells touch each other, so a point on the number or in the space around the texels
        // still finds its codeword. Only the outer margin gives -1.
        for (int n = 0; n < 256; ++n) {
            if (CellRect(n).contains(pt)) return n;
        }
        return -1;
    }
    std::function<void(int)> m_onChoose;

protected:
    void paintEvent(QPaintEvent* /*pEvent*/) override {
        if (!m_pCodebook) return;
        QPainter painter(this);
        for (int n = 0; n < 256; ++n) {
            const QRect swatch = SwatchRect(n);
            for (int t = 0; t < 4; ++t) {
                // Slots 0 and 1 are the lower row on screen.
                const RGB8 c = Rgb565ToRgb8(m_pCodebook[n][t]);
                // t % 2 picks the column and 1 - t / 2 the row, as y grows downward here: slot 0
                // lands at the lower left, slot 3 at the upper right.
                painter.fillRect(swatch.x() + (t % 2) * TEXEL, swatch.y() + (1 - t / 2) * TEXEL,
                                 TEXEL, TEXEL, QColor(c.r, c.g, c.b));
            }
            // The cross depends on all levels but the number below on the level shown, so a
            // codeword can read 0 and still not be crossed out.
            const bool bUnused = m_pAll[n] == 0;
            if (bUnused) {
                painter.setPen(QPen(QColor(220, 0, 0), 2));
                painter.drawLine(swatch.topLeft(), swatch.bottomRight());
                painter.drawLine(swatch.topRight(), swatch.bottomLeft());
            }
            if (n == m_nMarked) {
                painter.setPen(QPen(palette().highlight().color(), 3));
                // The margins keep the three-pixel frame outside the texels, so it hides none of
                // their colour.
                painter.drawRect(swatch.adjusted(-3, -3, 2, 2));
            }
            painter.setPen(bUnused ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                   : palette().color(QPalette::WindowText));
            const QRect cell = CellRect(n);
            painter.drawText(
                QRect(cell.x(), swatch.bottom() + 1, cell.width(), cell.bottom() - swatch.bottom()),
                Qt::AlignHCenter | Qt::AlignTop, QString::number(m_pLevel[n]));
        }
    }
    void mousePressEvent(QMouseEvent* pEvent) override {
        const int n = CodewordAt(pEvent->position().toPoint());
        if (n >= 0 && pEvent->button() == Qt::LeftButton && m_onChoose) m_onChoose(n);
    }
    bool event(QEvent* pEvent) override {
        if (pEvent->type() == QEvent::ToolTip) {
            auto* pHelp = static_cast<QHelpEvent*>(pEvent);
            const int n = CodewordAt(pHelp->pos());
            if (n < 0) {
                QToolTip::hideText();
                return true;
            }
            // The cell's rectangle ties the tip to this codeword: Qt hides it once the mouse
            // leaves that area, and the next cell gets a tip of its own.
            QToolTip::showText(pHelp->globalPos(),
                               QString("Codeword %1: %2 blocks at this level, %3 in all levels")
                                   .arg(n)
                                   .arg(m_pLevel[n])
                                   .arg(m_pAll[n]),
                               this, CellRect(n));
            return true;
        }
        return QWidget::event(pEvent);
    }

private:
    const WORD (*m_pCodebook)[4] = nullptr;
    const int* m_pLevel = nullptr;
    const int* m_pAll = nullptr;
    int m_nMarked = -1;
};

CCodebookPanel::CCodebookPanel(CMDIFrameWnd* pMain)
    : QDockWidget("Codebook", pMain), m_pMain(pMain) {
    setObjectName("codebookPanel");
    auto* pBody = new QWidget(this);
    auto* pLayout = new QVBoxLayout(pBody);
    m_pHeading = new QLabel(pBody);
    m_pHeading->setObjectName("codebookHeading");
    m_pHeading->setWordWrap(true);
    pLayout->addWidget(m_pHeading);
    auto* pScroll = new QScrollArea(pBody);
    m_pGrid = new CCodebookGrid(pScroll);
    // The grid knows nothing of views; it passes the codeword's number here, and Choose decides
    // what a click means.
    m_pGrid->m_onChoose = [this](int n) { Choose(n); };
    pScroll->setWidget(m_pGrid);
    // The grid sets its own fixed size in Set, so the scroll area must scroll it and not stretch
    // it.
    pScroll->setWidgetResizable(false);
    pLayout->addWidget(pScroll, 1);
    setWidget(pBody);
    // Room for the eight columns and the scroll bar beside them.
    pScroll->setMinimumWidth(m_pGrid->CellSize().width() * COLUMNS + GAP +
                             pScroll->verticalScrollBar()->sizeHint().width() + 4);
    pMain->addDockWidget(Qt::RightDockWidgetArea, this);
    // The signal's window is ignored, as Follow asks the frame for the active one itself. That
    // also covers the case when no window is left.
    connect(pMain->GetMdiArea(), &QMdiArea::subWindowActivated, this, [this] { Follow(); });
    Follow();
}

QWidget* CCodebookPanel::GetGrid() const {
    return m_pGrid;
}

QRect CCodebookPanel::GetSwatchRect(int n) const {
    return m_pGrid->SwatchRect(n);
}

void CCodebookPanel::Choose(int nCodeword) {
    if (!m_pViewObject) return;
    // Choosing the marked codeword again passes -1, which clears the mark. m_pViewObject is tested
    // first because it becomes null when the view is destroyed, while m_pView would still hold the
    // old address.
    m_pView->SetMarkedCodeword(m_pView->GetMarkedCodeword() == nCodeword ? -1 : nCodeword);
}

void CCodebookPanel::Follow() {
    CMDIChildWnd* pChild = m_pMain->MDIGetActive();
    CView* pActive = pChild ? pChild->GetActiveView() : nullptr;
    auto* pView = dynamic_cast<CCodebookSubject*>(pActive);
    // A new view may be created at the address of a destroyed one. Without this reset it would
    // compare equal below and its changes would not be connected.
    if (!m_pViewObject) m_pView = nullptr;
    if (pView != m_pView) {
        // The connection is replaced only when the view differs. Connecting on each call would
        // pile up connections, since Follow is itself the handler, and keeping the old one would
        // let a window left behind refresh the panel.
        disconnect(m_shownChanged);
        m_pView = pView;
        m_pViewObject = pView ? pActive : nullptr;
        if (pView) m_shownChanged = pView->OnShownChanged(this, [this] { Follow(); });
    }
    CPelmorDoc* pDoc = pView ? pView->GetDocument() : nullptr;
    // Cleared before the early returns, so the counts read as zero when there is no window or the
    // document is a bitmap.
    m_levelCounts.fill(0);
    m_allCounts.fill(0);
    if (!pDoc) {
        m_pHeading->setText("No window is open.");
        m_pGrid->Set(nullptr, nullptr, nullptr, -1);
        return;
    }
    if (pDoc->GetDocKind() != DOC_TEXTURE) {
        m_pHeading->setText(QString("%1 is a bitmap: it has no codebook.")
                                .arg(QString::fromStdString(pDoc->GetTitle().str())));
        m_pGrid->Set(nullptr, nullptr, nullptr, -1);
        return;
    }
    for (int nLevel = 0; nLevel < pDoc->GetLevelCount(); ++nLevel) {
        const BYTE* pMap = pDoc->GetLevelIndexMap(nLevel);
        if (!pMap) continue;
        // The map has one byte for each 2x2 block: a level of 64 by 32 has 32 * 16 = 512 of them.
        // A byte cannot exceed 255, so it always fits the 256 counters.
        const std::size_t nBlocks = std::size_t(pDoc->GetLevelWidth(nLevel) / 2) *
                                    std::size_t(pDoc->GetLevelHeight(nLevel) / 2);
        for (std::size_t i = 0; i < nBlocks; ++i) {
            ++m_allCounts[pMap[i]];
            if (nLevel == pView->GetLevel()) ++m_levelCounts[pMap[i]];
        }
    }
    // Counted over all levels, so this figure stays the same when another level is shown.
    const int nUsed =
        int(std::count_if(m_allCounts.begin(), m_allCounts.end(), [](int n) { return n > 0; }));
    QString strHeading = QString("%1, level %2: %3 of 256 codewords used")
                             .arg(QString::fromStdString(pDoc->GetTitle().str()))
                             .arg(pView->GetLevel())
                             .arg(nUsed);
    if (pView->GetMarkedCodeword() >= 0) {
        strHeading += QString("; codeword %1 marked").arg(pView->GetMarkedCodeword());
    }
    m_pHeading->setText(strHeading + ".");
    // The counts must be complete by now, as the grid reads these same arrays when it paints.
    m_pGrid->Set(pDoc->m_codebook, m_levelCounts.data(), m_allCounts.data(),
                 pView->GetMarkedCodeword());
}
