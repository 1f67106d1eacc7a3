#pragma once
// CMDIChildWnd: the MDI child frame that holds one view of a document in
// the main frame's client area. It titles itself after its document (with
// ":n" among several windows of one document, and the view's note), knows
// the size that shows its view's whole content, and closes through its
// template's question about unsaved changes when it is the document's last
// window. The main frame hears of its state changes and its going.

#include <QMdiSubWindow>

#include "platform/qt/cmdtarget.h"

class CDocument;
class CView;
class CMultiDocTemplate;

class CMDIChildWnd : public QMdiSubWindow, public CWnd {
    Q_OBJECT
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;
    // The icon of resource nIDResource, then PreCreateWindow.
    BOOL LoadFrame(UINT nIDResource);
    virtual BOOL PreCreateWindow() { return TRUE; }

    CView* GetActiveView() const { return m_pView; }
    CDocument* GetActiveDocument() const;
    void SetView(CView* pView);
    // Closes the window without asking anything; the document goes with its last window.
    void DestroyWindow();
    // The document's title, with ":n" when the document has several windows
    // and " - " and the view's note when it has one.
    void OnUpdateFrameTitle();
    // The narrowest frame that still shows the icon, the whole title (up to
    // a limit) and the buttons, but never wider than the client area.
    int GetMinTrackWidth() const;
    // The frame size that shows all of the view's content without scroll
    // bars (at least the minimum width); the current size when the view
    // has no fixed content size.
    QSize GetIdealSize() const;
    CMultiDocTemplate* m_pTemplate = nullptr;
    int m_nWindow = 0;  // 1, 2, ... among the document's windows; 0 when alone

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void DetachView();
    CView* m_pView = nullptr;
    BOOL m_bDestroying = FALSE;
};
