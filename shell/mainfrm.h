#pragma once
// CMainFrame: the MDI main window with its toolbar and status bar.
// CChildFrame: the window around each document's view.

#include "platform/qt/frames.h"

class CMainFrame : public CMDIFrameWnd {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;
    BOOL PreCreateWindow() override;
    // -1 when a bar cannot be made; the start then fails.
    int OnCreate() override;

    CStatusBar* m_wndStatusBar;
    CToolBar* m_wndToolBar;
};

class CChildFrame : public CMDIChildWnd {
    Q_OBJECT
public:
    CChildFrame();
    ~CChildFrame() override;
    BOOL PreCreateWindow() override;
};
