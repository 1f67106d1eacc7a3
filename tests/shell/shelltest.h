#pragma once
// The fixture of the application's tests: a CPelmorApp started as the
// program starts it, in a scratch folder with its own profile, its dialogs
// answered by a script; helpers to run commands, read enable states and
// make documents without going through the readers.

#include <QApplication>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "document/pelmordoc.h"
#include "platform/qt/frames.h"
#include "resources/resource.h"
#include "shell/pelmorapp.h"
#include "support/testutil.h"

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the application; the arguments go in as a command line would.
    void Start(const std::vector<std::string>& args = {});

    CMDIFrameWnd* Main() const { return m_pApp->m_pMainWnd; }
    CMultiDocTemplate* Template() const { return m_pApp->GetDocTemplate(); }
    // Runs a command as a menu item, key or button would, then lets queued events through.
    void Command(UINT nID);
    BOOL Enabled(UINT nID);
    static void Flush();
    CPelmorDoc* ActiveDoc() const;
    std::vector<CPelmorDoc*> Docs() const;
    std::vector<std::string> Messages() const;

    // A document shown in a new window, bypassing the readers: nFormat is a
    // PF_* value, the pixels are a pattern that tells rows and columns apart.
    CPelmorDoc* AddPictureDoc(int nFormat, int nWidth, int nHeight, int nKind = DOC_BITMAP,
                              const char* pszTitle = "Picture");
    // The picture as the document holds it, turned top-down for comparison.
    static QImage ExpectedImage(const CPelmorDoc& doc);

    // What a view shows, one pixel a device pixel.
    static QImage Grab(CView* pView);
    // What a view at zoom nZoom (a power of two), scrolled to device pixel
    // at, shows of the top-down picture in a grab of the given size: each
    // pixel a square of whole device pixels, or at 1/2 and 1/4 the rounded
    // mean of each square of pixels. Transparent outside the picture and,
    // from 8x up, on the grid's lines.
    static QImage Zoomed(const QImage& picture, int nZoom, QPoint at, QSize size);
    // Pixels of got that differ from want, where want is not transparent.
    static int Mismatches(const QImage& got, const QImage& want);

    // A 16-bit (565 pattern) or 24-bit bitmap file in the scratch folder.
    std::string WriteBitmap(const std::string& strName, int nWidth, int nHeight, int nBits = 24);
    // A photo-like bitmap file: 24-bit, or 16-bit RGB 1555 with some
    // transparent pixels (no colour masks: opening it asks for the layout).
    std::string WritePhotoBitmap(const std::string& strName, int nWidth, int nHeight,
                                 int nBits = 24);

    CTempDir m_dir;
    CScriptedUi m_script;
    std::unique_ptr<CPelmorApp> m_pApp;
};

class CPelmorView;

// The application started and its main window shown (at m_mainSize when
// one is set before SetUp), with what a user sees of the active window.
class ShellShownTest : public ShellTest {
protected:
    void SetUp() override;
    CPelmorView* View() const;
    // A status-bar pane's text; empty while it is hidden.
    std::string Pane(UINT nID) const;
    // Opens files as the Open dialog hands them over; the active document after.
    CPelmorDoc* Open(const std::vector<std::string>& paths, int nFilterIndex = 1);
    // Pixels the active view shows that differ from the top-down picture at
    // the view's zoom and scroll position.
    int Mismatch(const QImage& picture);

    QSize m_mainSize;
};

// Runs pelmor-convert in process on one thread ("pelmor-convert -j 1" and
// the arguments); what it printed, standard output first.
std::string RunConverter(std::vector<std::string> args);
