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

class CMDIFrameWnd;
class CPelmorView;
class QLabel;
class CCodebookGrid;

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
    QPointer<CPelmorView> m_pView;  // the window followed
    QLabel* m_pHeading;
    CCodebookGrid* m_pGrid;
    std::array<int, 256> m_levelCounts{};
    std::array<int, 256> m_allCounts{};
};
