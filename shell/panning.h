#pragma once
// Panning a view by hand, at any zoom: dragging with the middle button, or
// with the left one while Space is held down (the pointer shows an open
// hand while Space is down, a closed one while dragging). The picture
// follows the pointer one for one. An event filter on the view and its
// viewport; the view keeps every other key and click.

#include <QObject>
#include <QPoint>

#include "platform/core/afx.h"

class CScrollView;

class CPanner : public QObject {
public:
    // Watches pView (its keys) and its viewport (the mouse) from now on.
    explicit CPanner(CScrollView* pView);
    BOOL IsPanning() const { return m_bDragging; }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void UpdateCursor();
    CScrollView* m_pView;
    BOOL m_bSpace = FALSE;
    BOOL m_bDragging = FALSE;
    QPointF m_ptPressed;   // where the drag began, in the viewport
    QPoint m_scrollStart;  // the device scroll position then
};
