#pragma once
// Where document windows stand in the MDI client area: a new window a
// cascade step below and to the right of the last new one, the Cascade and
// Arrange Icons commands. Windows are taken as Qt's sub-windows, each with
// the size that shows its whole content (its "ideal" size); nothing here
// knows views or documents.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <functional>

// The client area, in its own coordinates.
QRect ClientArea(const QMdiArea* pArea);
// One cascade step: a window's title-bar height, so each title stays in view.
int CascadeStep(const QMdiArea* pArea);
// Puts pNew (ideal: its ideal size) a cascade step below and to the right of
// pLast, or at the top-left when it would not fit there or its content is
// larger than the area; never larger than the area. pLast then is pNew.
void PlaceNewWindow(QMdiArea* pArea, QMdiSubWindow* pNew, QSize ideal,
                    QPointer<QMdiSubWindow>& pLast);
// Cascades the shown windows, the active one (on top) ending lowest and
// rightmost. fit gives a window the room it may take and lets it take what
// its content needs; ideal gives its ideal size. pLast then is the last one
// placed.
void CascadeWindows(QMdiArea* pArea, const std::function<QSize(QMdiSubWindow*)>& ideal,
                    const std::function<void(QMdiSubWindow*, const QRect& room)>& fit,
                    QPointer<QMdiSubWindow>& pLast);
// Lines the minimised windows up along the bottom of the client area.
void ArrangeIconicWindows(QMdiArea* pArea);
