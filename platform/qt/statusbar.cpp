// CStatusBar: the message pane, the panes filled by update handlers and the
// key indicators, laid out so that no figure is ever cut.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "platform/qt/bars.h"
#include "platform/qt/commands.h"
#include "resources/resources.h"

namespace {

// Between panes, and between rows of them.
constexpr int PANE_SPACING = 4;

// A pane whose text goes on more lines when it is narrower than its text.
// Its text() stays the whole text.
class CPaneLabel : public QLabel {
public:
    CPaneLabel(const QString& strText, QWidget* pParent) : QLabel(strText, pParent) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    int FrameExtent() const { return 2 * frameWidth() + 2 * margin() + 6; }
    // One line, the whole text.
    int OneLineWidth() const {
        const int nText = fontMetrics().horizontalAdvance(text()) + FrameExtent();
        return std::max(minimumWidth(), text().isEmpty() ? m_nBlankWidth : nText);
    }
    // Blank while its handler has nothing to say: it keeps the width it had,
    // so the panes around it stay where they are.
    void SetBlank() {
        if (!text().isEmpty()) m_nBlankWidth = OneLineWidth();
        setText(QString());
    }
    void ForgetWidth() { m_nBlankWidth = 0; }
    // The widest piece: narrower than that, a figure would be cut.
    int NarrowestWidth() const {
        int nWidest = 0;
        for (const QString& strPiece : CStatusBar::WrapPaneText(text(), fontMetrics(), 1)) {
            nWidest = std::max(nWidest, fontMetrics().horizontalAdvance(strPiece));
        }
        return std::max(minimumWidth(), nWidest + FrameExtent());
    }
    int HeightAt(int nWidth) const {
        const int nLines = std::max<int>(
            1, int(CStatusBar::WrapPaneText(text(), fontMetrics(), nWidth - FrameExtent()).size()));
        return nLines * fontMetrics().lineSpacing() + 2 * frameWidth() + 4;
    }

private:
    int m_nBlankWidth = 0;

protected:
    void paintEvent(QPaintEvent* pEvent) override {
        QFrame::paintEvent(pEvent);
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        const QRect inside = CStatusBar::PaneTextRect(this);
        const QStringList lines = CStatusBar::WrapPaneText(text(), fontMetrics(), inside.width());
        const int nLine = fontMetrics().lineSpacing();
        int y = inside.y() + (inside.height() - int(lines.size()) * nLine) / 2;
        for (const QString& strLine : lines) {
            painter.drawText(QRect(inside.x(), y, inside.width(), nLine),
                             int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                             strLine);
            y += nLine;
        }
    }
};

// The panes right of the message pane: one row while they fit, more rows
// (right-aligned, in order) when they do not. The box asks for the height
// its rows take at the width it was given; at one width that height only
// grows, so the bar does not jump up and down as texts come and go.
class CPaneBox : public QWidget {
public:
    explicit CPaneBox(QWidget* pParent) : QWidget(pParent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void Add(CPaneLabel* pPane) { m_panes.push_back(pPane); }
    QSize sizeHint() const override {
        int nWidth = 0, nHeight = 0;
        for (CPaneLabel* pPane : Shown()) {
            nWidth += (nWidth ? PANE_SPACING : 0) + pPane->OneLineWidth();
            nHeight = std::max(nHeight, pPane->HeightAt(pPane->OneLineWidth()));
        }
        return QSize(nWidth, std::max(nHeight, m_nHeight));
    }
    // As narrow as the widest piece of text.
    QSize minimumSizeHint() const override {
        int nWidth = 0;
        for (CPaneLabel* pPane : Shown()) nWidth = std::max(nWidth, pPane->NarrowestWidth());
        return QSize(nWidth, sizeHint().height());
    }
    // Places the panes in the width the box has, and asks for the height
    // they take when it changed.
    void Relayout() {
        int nHeight = Layout(width(), true);
        if (width() == m_nHeightWidth) nHeight = std::max(nHeight, m_nHeight);
        m_nHeightWidth = width();
        if (nHeight != m_nHeight) {
            m_nHeight = nHeight;
            setFixedHeight(nHeight);
            updateGeometry();
        }
    }
    // The height the panes take in nWidth pixels; placed there with bPlace.
    int Layout(int nWidth, bool bPlace) const {
        std::vector<std::vector<CPaneLabel*>> rows(1);
        int nRow = 0;
        for (CPaneLabel* pPane : Shown()) {
            const int nPane = std::min(pPane->OneLineWidth(), nWidth);
            if (!rows.back().empty() && nRow + PANE_SPACING + nPane > nWidth) {
                rows.emplace_back();
                nRow = 0;
            }
            nRow += (rows.back().empty() ? 0 : PANE_SPACING) + nPane;
            rows.back().push_back(pPane);
        }
        int y = 0;
        for (const std::vector<CPaneLabel*>& row : rows) {
            if (row.empty()) continue;
            if (y > 0) y += PANE_SPACING;
            int nRowWidth = 0, nRowHeight = 0;
            for (CPaneLabel* pPane : row) {
                const int nPane = std::min(pPane->OneLineWidth(), nWidth);
                nRowWidth += (nRowWidth ? PANE_SPACING : 0) + nPane;
                nRowHeight = std::max(nRowHeight, pPane->HeightAt(nPane));
            }
            int x = std::max(0, nWidth - nRowWidth);
            for (CPaneLabel* pPane : row) {
                const int nPane = std::min(pPane->OneLineWidth(), nWidth);
                if (bPlace) pPane->setGeometry(x, y, nPane, nRowHeight);
                x += nPane + PANE_SPACING;
            }
            y += nRowHeight;
        }
        return y;
    }

protected:
    void resizeEvent(QResizeEvent* /*pEvent*/) override { Relayout(); }

private:
    std::vector<CPaneLabel*> Shown() const {
        std::vector<CPaneLabel*> shown;
        for (CPaneLabel* pPane : m_panes) {
            if (!pPane->isHidden()) shown.push_back(pPane);
        }
        return shown;
    }
    std::vector<CPaneLabel*> m_panes;
    int m_nHeight = 0;
    int m_nHeightWidth = -1;  // the width m_nHeight was asked for at
};

}  // namespace

QRect CStatusBar::PaneTextRect(const QLabel* pPane) {
    return pPane->contentsRect().adjusted(3, 2, -3, -2);
}

QStringList CStatusBar::WrapPaneText(const QString& strText, const QFontMetrics& metrics,
                                     int nWidth) {
    // The pieces: each ends after ", ", ": " or "; " (the space goes).
    // A plain scan: it runs at every change of a pane.
    QStringList pieces;
    qsizetype nStart = 0;
    for (qsizetype i = 0; i + 1 < strText.size(); ++i) {
        const QChar c = strText[i];
        if ((c == ',' || c == ':' || c == ';') && strText[i + 1] == ' ') {
            pieces << strText.mid(nStart, i + 1 - nStart);
            nStart = i + 2;
        }
    }
    pieces << strText.mid(nStart);
    QStringList lines;
    for (const QString& strPiece : pieces) {
        if (!lines.isEmpty() &&
            metrics.horizontalAdvance(lines.back() + " " + strPiece) <= nWidth) {
            lines.back() += " " + strPiece;
        } else {
            lines << strPiece;
        }
    }
    return lines;
}

BOOL CStatusBar::Create(QMainWindow* pParent, DWORD dwStyle, UINT nID) {
    setObjectName(QString("bar%1").arg(nID));
    pParent->setStatusBar(this);
    setVisible((dwStyle & WS_VISIBLE) != 0);
    if (auto* pSite = dynamic_cast<CBarSite*>(pParent)) pSite->RegisterControlBar(nID, this);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* pIDArray, int nIDCount) {
    auto* pBox = new CPaneBox(this);
    m_pPanes = pBox;
    for (int i = 0; i < nIDCount; ++i) {
        UINT nID = pIDArray[i];
        if (nID == 0) {
            // The message pane: the idle text, hidden while a prompt is shown;
            // the panes' figures come before it in the room there is.
            m_pMessage = new QLabel(AfxLoadString(AFX_IDS_IDLEMESSAGE).c_str(), this);
            m_pMessage->setMinimumWidth(1);
            m_pMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            addWidget(m_pMessage, 1);
            continue;
        }
        if (nID != ID_INDICATOR_CAPS && nID != ID_INDICATOR_NUM && nID != ID_INDICATOR_SCRL) {
            auto* pPane = new CPaneLabel(QString(), pBox);
            pPane->setObjectName(QString("pane%1").arg(nID));
            pPane->hide();
            pBox->Add(pPane);
            m_textPanes.emplace_back(nID, pPane);
            continue;
        }
        CString strText = AfxLoadString(nID);
        if (strText.IsEmpty()) return FALSE;
        auto* pLabel = new CPaneLabel(strText.c_str(), pBox);
        pLabel->setAlignment(Qt::AlignCenter);
        pLabel->setMinimumWidth(pLabel->fontMetrics().horizontalAdvance(strText.c_str()) + 8);
        pBox->Add(pLabel);
        m_indicators[nID] = pLabel;
    }
    addPermanentWidget(pBox);
    // Qt cannot ask the keyboard for its lock states, so they are followed
    // from the lock keys pressed while Pelmor has the focus (all off at start).
    if (qApp) qApp->installEventFilter(this);
    UpdateIndicators();
    return TRUE;
}

QLabel* CStatusBar::GetIndicator(UINT nID) const {
    auto it = m_indicators.find(nID);
    if (it != m_indicators.end()) return it->second;
    for (auto [nPane, pPane] : m_textPanes) {
        if (nPane == nID) return pPane;
    }
    return nullptr;
}

void CStatusBar::OnUpdateCmdUI(CBarSite* pTarget) {
    bool bChanged = false;
    for (auto [nID, pLabel] : m_textPanes) {
        auto* pPane = static_cast<CPaneLabel*>(pLabel);
        CCmdUI state(nID);
        const bool bAnswered = pTarget->RouteCmdMsg(nID, &state) && state.m_bEnabled;
        const QString strText =
            bAnswered && state.m_bTextSet ? QString::fromStdString(state.m_strText) : QString();
        // A handler that answers with nothing keeps its pane, blank.
        const bool bShown = !strText.isEmpty() || (bAnswered && !pPane->isHidden());
        if (pPane->text() != strText) {
            if (strText.isEmpty()) {
                pPane->SetBlank();
            } else {
                pPane->setText(strText);
            }
            pPane->setToolTip(strText);
            bChanged = true;
        }
        if (pPane->isHidden() == bShown) {
            if (!bShown) pPane->ForgetWidth();
            pPane->setVisible(bShown);
            bChanged = true;
        }
    }
    if (bChanged && m_pPanes) {
        // New widths: the bar gives the box its room again first, then the
        // rows follow in the room it got.
        m_pPanes->updateGeometry();
        auto* pBox = static_cast<CPaneBox*>(m_pPanes);
        QMetaObject::invokeMethod(
            pBox, [pBox] { pBox->Relayout(); }, Qt::QueuedConnection);
    }
}

bool CStatusBar::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress) {
        auto* pKey = static_cast<QKeyEvent*>(pEvent);
        if (!pKey->isAutoRepeat() && pObject->isWidgetType() &&
            static_cast<QWidget*>(pObject)->window() == window()) {
            switch (pKey->key()) {
                case Qt::Key_CapsLock:
                    m_bCaps = !m_bCaps;
                    break;
                case Qt::Key_NumLock:
                    m_bNum = !m_bNum;
                    break;
                case Qt::Key_ScrollLock:
                    m_bScroll = !m_bScroll;
                    break;
                default:
                    break;
            }
            UpdateIndicators();
        }
    }
    return QStatusBar::eventFilter(pObject, pEvent);
}

void CStatusBar::UpdateIndicators() {
    const std::pair<UINT, BOOL> states[] = {
        {ID_INDICATOR_CAPS, m_bCaps}, {ID_INDICATOR_NUM, m_bNum}, {ID_INDICATOR_SCRL, m_bScroll}};
    for (auto [nID, bOn] : states) {
        // Grayed while the key is off, as the indicators have always looked.
        if (QLabel* pLabel = GetIndicator(nID)) pLabel->setEnabled(bOn);
    }
}
