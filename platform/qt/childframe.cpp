#include "platform/qt/childframe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionTitleBar>
#include <algorithm>

#include "platform/core/document.h"
#include "platform/qt/commands.h"
#include "platform/qt/frames.h"
#include "platform/qt/view.h"
#include "platform/qt/winapp.h"

CMDIChildWnd::CMDIChildWnd() {
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Maximising or restoring the active window changes the main title.
    connect(this, &QMdiSubWindow::windowStateChanged, this, [] {
        if (CMDIFrameWnd* pMain = AfxGetMainWnd()) pMain->OnUpdateFrameTitle();
    });
    // The close keys belong to the main window's accelerators on every
    // platform; the system menu keeps showing them, as a text.
    if (QMenu* pMenu = systemMenu()) {
        const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
        for (QAction* pAction : pMenu->actions()) {
            if (closeKeys.isEmpty() || pAction->shortcuts() != closeKeys) continue;
            pAction->setShortcuts({});
            pAction->setText(pAction->text() + "\tCtrl+F4");
        }
    }
}

CMDIChildWnd::~CMDIChildWnd() {
    DetachView();
}

BOOL CMDIChildWnd::LoadFrame(UINT nIDResource) {
    const QIcon& icon = ResourceIcon(nIDResource);
    if (!icon.isNull()) setWindowIcon(icon);
    return PreCreateWindow();
}

CDocument* CMDIChildWnd::GetActiveDocument() const {
    return m_pView ? m_pView->GetDocument() : nullptr;
}

void CMDIChildWnd::SetView(CView* pView) {
    m_pView = pView;
    setWidget(pView);
}

void CMDIChildWnd::DetachView() {
    if (!m_pView) return;
    CView* pView = m_pView;
    if (m_pTemplate && pView->GetDocument()) m_pTemplate->RemoveView(pView);
    pView->m_pDocument = nullptr;
}

void CMDIChildWnd::DestroyWindow() {
    if (m_bDestroying) return;
    m_bDestroying = TRUE;
    DetachView();
    // The window active before this one comes back, not whichever window
    // the area would pick.
    QMdiArea* pArea = mdiArea();
    QPointer<QMdiSubWindow> pPrevious;
    if (pArea && pArea->currentSubWindow() == this) {
        const QList<QMdiSubWindow*> history =
            pArea->subWindowList(QMdiArea::ActivationHistoryOrder);
        for (qsizetype i = history.size() - 1; i >= 0 && !pPrevious; --i) {
            if (history[i] != this && !history[i]->isHidden()) pPrevious = history[i];
        }
    }
    hide();
    if (pArea) pArea->removeSubWindow(this);
    if (pArea && pPrevious) pArea->setActiveSubWindow(pPrevious);
    deleteLater();
    if (CMDIFrameWnd* pMain = AfxGetMainWnd()) {
        pMain->OnUpdateFrameMenu();
        pMain->OnUpdateFrameTitle();
        pMain->UpdateCmdUI();
    }
}

void CMDIChildWnd::OnUpdateFrameTitle() {
    CDocument* pDoc = GetActiveDocument();
    if (!pDoc) return;
    QString strTitle = pDoc->GetTitle().c_str();
    if (m_nWindow > 0) strTitle += QString(":%1").arg(m_nWindow);
    if (m_pView && !m_pView->GetTitleNote().IsEmpty())
        strTitle += " - " + QString(m_pView->GetTitleNote().c_str());
    setWindowTitle(strTitle);
}

int CMDIChildWnd::GetMinTrackWidth() const {
    // What the style leaves for the title label in a wide title bar tells
    // how much the icon, the buttons and the borders take.
    QStyleOptionTitleBar option;
    option.initFrom(this);
    option.subControls = QStyle::SC_All;
    option.titleBarFlags = windowFlags();
    option.icon = windowIcon();
    option.text = windowTitle();
    const int nProbe = 1000;
    const int nBorder = style()->styleHint(QStyle::SH_TitleBar_NoBorder, &option, this) ? 0 : 4;
    option.rect = QRect(nBorder, nBorder, nProbe - 2 * nBorder,
                        style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, this));
    const QRect label =
        style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, this);
    const int nDecoration = nProbe - label.width();
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);  // the wider of the two, whichever a style draws
    const QFontMetrics metrics(font);
    // Styles cut the title again to keep a margin of their own inside the
    // label (Fusion's is 14 pixels); a long title may still be cut, but only
    // past a readable length.
    const int nMargin = std::max(16, 2 * metrics.averageCharWidth());
    const int nText = std::min(metrics.horizontalAdvance(windowTitle()) + nMargin,
                               metrics.averageCharWidth() * 32);
    int nWidth = std::max(nDecoration + nText, minimumSizeHint().width());
    if (QMdiArea* pArea = mdiArea(); pArea && !pArea->viewport()->rect().isEmpty()) {
        nWidth = std::min(nWidth, pArea->viewport()->width());
    }
    return nWidth;
}

QSize CMDIChildWnd::GetIdealSize() const {
    const QSize content = m_pView ? m_pView->GetContentSize() : QSize();
    if (!content.isValid()) return size();
    const QMargins margins = contentsMargins();
    QSize ideal = content.grownBy(margins);
    ideal.setWidth(std::max(ideal.width(), GetMinTrackWidth()));
    return ideal;
}

void CMDIChildWnd::closeEvent(QCloseEvent* pEvent) {
    pEvent->ignore();
    if (m_bDestroying) return;
    CDocument* pDoc = GetActiveDocument();
    // Only the document's last window asks about unsaved changes.
    if (pDoc && m_pTemplate && m_pTemplate->GetFrames(pDoc).size() == 1 &&
        !m_pTemplate->SaveModified(pDoc)) {
        return;
    }
    DestroyWindow();
}
