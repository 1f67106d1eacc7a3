#pragma once
// The Codebook panel: the active texture's 256 codewords, each its 2x2
// texels enlarged (the lower pair at the bottom, as on screen) with the
// number of blocks of the level shown that use it; a codeword no block of
// any level uses is crossed out. Clicking a codeword marks its blocks in
// the active window (every other block is dimmed); clicking it again lets
// it go. Each window keeps its own mark. The panel follows the active
// window, its level and its document; for a bitmap it says there is no
// codebook.

#include <QDockWidget>
#include <QPointer>
#include <array>
#include <functional>

class CMDIFrameWnd;
class CPelmorDoc;
class QLabel;
class CCodebookGrid;

// What the panel follows in a document window (the texture view gives it):
// its document, the level it shows, the codeword it marks.
class CCodebookSubject {
public:
    virtual CPelmorDoc* GetDocument() const = 0;
    virtual int GetLevel() const = 0;
    virtual int GetMarkedCodeword() const = 0;
    // -1: none marked.
    virtual void SetMarkedCodeword(int nCodeword) = 0;
    // onChange runs, while pContext lives, whenever what the window shows changes.
    virtual QMetaObject::Connection OnShownChanged(QObject* pContext,
                                                   std::function<void()> onChange) = 0;

protected:
    ~CCodebookSubject() = default;
};

class CCodebookPanel : public QDockWidget {
    Q_OBJECT
public:
    // Docked at the right of pMain, following its active window.
    explicit CCodebookPanel(CMDIFrameWnd* pMain);
    // Shows what the active window's document has now.
    void Follow();
    // Marks codeword nCodeword in the active window, as a click does.
    void Choose(int nCodeword);
    // The counts shown: blocks of the level shown on each codeword, and of all levels.
    const std::array<int, 256>& GetLevelCounts() const { return m_levelCounts; }
    const std::array<int, 256>& GetAllCounts() const { return m_allCounts; }
    QLabel* GetHeading() const { return m_pHeading; }
    // The widget of the cells, and where codeword n's texels are drawn in it.
    QWidget* GetGrid() const;
    QRect GetSwatchRect(int n) const;

private:
    CMDIFrameWnd* m_pMain;
    // The window followed: its view, and the view as the panel follows it.
    QPointer<QObject> m_pViewObject;
    CCodebookSubject* m_pView = nullptr;
    QMetaObject::Connection m_shownChanged;
    QLabel* m_pHeading;
    CCodebookGrid* m_pGrid;
    std::array<int, 256> m_levelCounts{};
    std::array<int, 256> m_allCounts{};
};
