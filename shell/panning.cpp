/*
 * Turns mouse drags into scrolling by filtering the events of a scroll view and its viewport. Key
 * and focus events keep track of Space, a press records the pointer and the scroll position, and
 * moves scroll relative to that record until the buttons are up.
 */
#include "shell/panning.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

#include "platform/qt/view.h"

// The view is the parent, so the panner is deleted with it.
CPanner::CPanner(CScrollView* pView) : QObject(pView), m_pView(pView) {
    pView->installEventFilter(this);
    pView->viewport()->installEventFilter(this);
}

void CPanner::UpdateCursor() {
    QWidget* pViewport = m_pView->viewport();
    if (m_bDragging) {
        pViewport->setCursor(Qt::ClosedHandCursor);
    } else if (m_bSpace) {
        pViewport->setCursor(Qt::OpenHandCursor);
    } else {
        pViewport->unsetCursor();
    }
}

bool CPanner::eventFilter(QObject* pObject, QEvent* pEvent) {
    switch (pEvent->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* pKey = static_cast<QKeyEvent*>(pEvent);
            if (pObject != m_pView || pKey->key() != Qt::Key_Space) break;
            // Repeats of a held key change nothing but are still swallowed, so the view does not
            // act on them.
            if (!pKey->isAutoRepeat()) {
                m_bSpace = pEvent->type() == QEvent::KeyPress;
                UpdateCursor();
            }
            return true;
        }
        case QEvent::FocusOut:
            // A Space let go in another window is never seen here.
            if (pObject == m_pView) {
                m_bSpace = FALSE;
                UpdateCursor();
            }
            break;
        case QEvent::MouseButtonPress: {
            auto* pMouse = static_cast<QMouseEvent*>(pEvent);
            if (pObject != m_pView->viewport()) break;
            if (pMouse->button() == Qt::MiddleButton ||
                (pMouse->button() == Qt::LeftButton && m_bSpace)) {
                m_bDragging = TRUE;
                m_ptPressed = pMouse->position();
                m_scrollStart = m_pView->GetDeviceScrollPosition();
                UpdateCursor();
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            if (!m_bDragging || pObject != m_pView->viewport()) break;
            auto* pMouse = static_cast<QMouseEvent*>(pEvent);
            // Measured from the press, not from the last move, so rounding errors do not add up.
            // At ratio 2, a drag from x 100 to x 90 adds 20 to the starting scroll position.
            const QPointF delta = (m_ptPressed - pMouse->position()) * m_pView->devicePixelRatio();
            m_pView->ScrollToDevicePosition(
                m_scrollStart + QPoint(int(std::lround(delta.x())), int(std::lround(delta.y()))));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_bDragging || pObject != m_pView->viewport()) break;
            auto* pMouse = static_cast<QMouseEvent*>(pEvent);
            // buttons() holds what is still down after this release, so a drag goes on until both
            // buttons are up.
            if (pMouse->buttons() & (Qt::MiddleButton | Qt::LeftButton)) return true;
            m_bDragging = FALSE;
            UpdateCursor();
            return true;
        }
        default:
            break;
    }
    return QObject::eventFilter(pObject, pEvent);
}
