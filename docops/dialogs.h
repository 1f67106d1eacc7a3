#pragma once
// The two small dialogs the application asks with: the pixel format of a
// 16-bit bitmap ("Open Bitmap As", template 134) and the depth of bitmap
// saves ("Save As", template 135). Both are one radio group starting at
// IDC_RADIO1.

#include "platform/core/ui.h"
#include "resources/resource.h"

class CBitmapTypeDlg : public CDialog {
public:
    explicit CBitmapTypeDlg(CWnd* pParent = nullptr) : CDialog(IDD_BITMAPTYPE, pParent) {}
    int m_nBitmapType = 1;  // 0 "RGB 1555", 1 "RGB 565"

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, IDC_RADIO1, m_nBitmapType); }
};

class CSaveDepthDlg : public CDialog {
public:
    explicit CSaveDepthDlg(CWnd* pParent = nullptr) : CDialog(IDD_SAVEDEPTH, pParent) {}
    int m_nSaveDepth = 0;  // 0 "16-bit Bitmap", 1 "24-bit Bitmap"

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Radio(pDX, IDC_RADIO1, m_nSaveDepth); }
};
