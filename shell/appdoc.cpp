#include "shell/appdoc.h"

#include <QFileInfo>
#include <QStatusBar>
#include <new>

#include "compress/resize.h"
#include "docops/operations.h"
#include "document/globals.h"
#include "files/pictures.h"
#include "platform/core/ui.h"
#include "platform/qt/frames.h"
#include "platform/qt/winapp.h"
#include "resources/resource.h"

namespace {

// "Resize Picture": how a picture of other sides than a texture's becomes
// one, offering what pelmor-convert's --resize offers.
class CResizeDlg : public CDialog {
public:
    CResizeDlg(const char* pszPathName, UINT nWidth, UINT nHeight)
        : CDialog(IDD_RESIZE), m_strName(pszPathName), m_nWidth(nWidth), m_nHeight(nHeight) {
        // The exact sides offered first are the nearest ones.
        UINT w = 0, h = 0;
        ResizedSides({RESIZE_NEAREST}, nWidth, nHeight, &w, &h);
        m_nExactWidth = Exponent(w);
        m_nExactHeight = Exponent(h);
    }
    int m_nRule = 0;                    // nearest, next larger, next smaller, exact
    int m_nExactWidth, m_nExactHeight;  // exponents of two, 0 to 10

    RESIZECHOICE GetChoice() const {
        static const int s_rules[] = {RESIZE_NEAREST, RESIZE_UP, RESIZE_DOWN, RESIZE_EXACT};
        RESIZECHOICE choice;
        choice.nRule = s_rules[m_nRule >= 0 && m_nRule < 4 ? m_nRule : 0];
        choice.nWidth = 1u << (m_nExactWidth >= 0 && m_nExactWidth <= 10 ? m_nExactWidth : 0);
        choice.nHeight = 1u << (m_nExactHeight >= 0 && m_nExactHeight <= 10 ? m_nExactHeight : 0);
        return choice;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        // The rule first: a script's answer chooses it.
        DDX_Radio(pDX, IDC_RADIO1, m_nRule);
        DDX_CBIndex(pDX, IDC_COMBO1, m_nExactWidth);
        DDX_CBIndex(pDX, IDC_COMBO2, m_nExactHeight);
        CString strMessage;
        strMessage.Format("%s is %u x %u pixels; %s. Resize it to:", m_strName.c_str(), m_nWidth,
                          m_nHeight, TEXTURE_SIDES_RULE);
        DDX_Text(pDX, IDC_MESSAGE, strMessage.str());
        static const struct {
            int nID;
            int nRule;
            const char* pszText;
        } s_labels[] = {{IDC_RADIO1, RESIZE_NEAREST, "&Nearest powers of two: %u x %u"},
                        {IDC_RADIO2, RESIZE_UP, "Next &larger: %u x %u"},
                        {IDC_RADIO3, RESIZE_DOWN, "Next &smaller: %u x %u"}};
        for (const auto& label : s_labels) {
            UINT w = 0, h = 0;
            ResizedSides({label.nRule}, m_nWidth, m_nHeight, &w, &h);
            CString strLabel;
            strLabel.Format(label.pszText, w, h);
            DDX_Text(pDX, label.nID, strLabel.str());
        }
    }

private:
    static int Exponent(UINT nSide) {
        int e = 0;
        while (e < 10 && (1u << e) < nSide) ++e;
        return e;
    }
    CString m_strName;
    UINT m_nWidth, m_nHeight;
};

// A warning about a file just opened, where the user looks for news of the
// open: the status bar, until the next prompt takes its place.
void ShowOpenWarning(const char* pszPathName, const CString& strWarning) {
    CMDIFrameWnd* pMain = AfxGetMainWnd();
    if (!pMain) return;
    const QString strName = QFileInfo(QString::fromLocal8Bit(pszPathName)).fileName();
    pMain->statusBar()->showMessage(strName + ": warning: " + strWarning.c_str());
}

}  // namespace

CString UnknownKindMessage(const char* pszPathName) {
    CString strMessage;
    strMessage.Format(
        "Pelmor cannot open %s: it opens pictures (.bmp, .png, .jpg, .webp, .gif, .tga) and VQ "
        "textures (.vqt).",
        pszPathName);
    return strMessage;
}

CString QualityTitle(const CString& strName, UINT nQuality, const CDocument* pSelf) {
    CWinApp* pApp = AfxGetApp();
    CMultiDocTemplate* pTemplate = pApp ? pApp->GetDocTemplate() : nullptr;
    auto taken = [pTemplate, pSelf](const CString& strTitle) {
        if (!pTemplate) return false;
        for (CDocument* pDoc : pTemplate->GetDocuments()) {
            if (pDoc != pSelf && pDoc->GetTitle() == strTitle) return true;
        }
        return false;
    };
    CString strTitle;
    strTitle.Format("%s (%s)", strName.c_str(), QualityName(nQuality));
    for (int n = 2; taken(strTitle); ++n) {
        strTitle.Format("%s (%s %d)", strName.c_str(), QualityName(nQuality), n);
    }
    return strTitle;
}

CAppDoc::CAppDoc() {
    static int s_nDocuments = 0;
    m_nSerial = ++s_nDocuments;
}

CAppDoc::~CAppDoc() {
    // Textures made from this bitmap go on comparing with their own copy.
    if (m_pPicture) m_pPicture->Detach();
}

std::shared_ptr<CSourcePicture> CAppDoc::GetSourcePicture() {
    if (!m_pPicture) m_pPicture = std::make_shared<CSourcePicture>(*this);
    return m_pPicture;
}

BOOL CAppDoc::OnNewDocument() {
    CPelmorDoc* pSource = g_pSourceDoc;
    const UINT nQuality = g_nQuality;
    const CHAINOPTIONS* pChain = g_bMipmap ? g_pChain : nullptr;
    if (!CPelmorDoc::OnNewDocument()) return FALSE;
    m_strSourcePath = pSource->GetPathName();
    SetTitle(QualityTitle(GetTitle(), nQuality, this));
    try {
        std::shared_ptr<CSourcePicture> pPicture;
        if (auto* pAppSource = dynamic_cast<CAppDoc*>(pSource)) {
            pPicture = pAppSource->GetSourcePicture();
        } else {
            // A source that cannot say when it goes is copied at once.
            pPicture = std::make_shared<CSourcePicture>(*pSource);
            pPicture->Detach();
        }
        m_pOrigin = std::make_unique<CTextureOrigin>(std::move(pPicture), nQuality,
                                                     pChain ? *pChain : CHAINOPTIONS());
    } catch (const std::bad_alloc&) {
        // The texture stands all the same, only not to be compared.
        m_pOrigin.reset();
    }
    return TRUE;
}

BOOL CAppDoc::OnOpenDocument(const char* pszPathName) {
    // The first bytes decide, else the name; a file of neither (a missing
    // one among them) is refused before anything else is said.
    const FILETYPE nType = PictureTypeOfFile(pszPathName);
    if (nType == FILETYPE_NONE) {
        AfxMessageBox(UnknownKindMessage(pszPathName));
        return FALSE;
    }
    // A picture of any sides is read; the question below fits them.
    READRESULT result;
    if (!OpenPictureDocument(*this, pszPathName, nType, &result, true)) return FALSE;
    if (result.nSoftAlpha > 0) ShowOpenWarning(pszPathName, SoftAlphaWarning(result.nSoftAlpha));
    if (GetDocKind() != DOC_BITMAP) return TRUE;
    if (IsTextureSide(GetWidth()) && IsTextureSide(GetHeight())) return TRUE;
    CResizeDlg dlg(pszPathName, UINT(GetWidth()), UINT(GetHeight()));
    if (dlg.DoModal() != IDOK) return FALSE;
    UINT nWidth = 0, nHeight = 0;
    ResizedSides(dlg.GetChoice(), UINT(GetWidth()), UINT(GetHeight()), &nWidth, &nHeight);
    if (ResizeDocument(*this, nWidth, nHeight)) return TRUE;
    CString strMessage;
    strMessage.Format("Not enough memory to resize %s", pszPathName);
    AfxMessageBox(strMessage);
    return FALSE;
}

BOOL CAppDoc::OnSaveDocument(const char* pszPathName) {
    const FILETYPE nType = FileTypeOfName(pszPathName);
    if (nType != FILETYPE_BMP && nType != FILETYPE_VQT)
        return CPelmorDoc::OnSaveDocument(pszPathName);
    // The kind the Save dialog chose stays chosen for later saves; only this
    // write follows the name.
    struct KIND {
        BOOL bChosen = g_bSaveAsBitmap;
        ~KIND() { g_bSaveAsBitmap = bChosen; }
    } kind;
    g_bSaveAsBitmap = nType == FILETYPE_BMP;
    return CPelmorDoc::OnSaveDocument(pszPathName);
}
