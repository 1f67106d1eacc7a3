/*
 * Runs the real application inside the test process, with a script answering its dialogs and
 * message boxes. A test queues answers in m_script, calls Start, sends commands by id and then
 * looks at documents, messages and painted pixels; the queue is drained after each command so that
 * the results are settled. Start has to come before any helper that reaches the main window or the
 * documents. Other helpers make source bitmaps and work out the image a view should show, and
 * RunConverter gives the command line's result for comparison.
 */
#include "shelltest.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <sstream>

#include "cli/convert.h"
#include "cli/options.h"
#include "document/globals.h"
#include "platform/core/heap.h"
#include "platform/qt/view.h"
#include "shell/mainfrm.h"
#include "shell/pelmorview.h"
#include "support/documents.h"
#include "support/pictures.h"

int main(int argc, char** argv) {
    // The offscreen platform unless the caller chose one: no display needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // The platform variable is read in this constructor, so it is set above. Qt takes its own
    // arguments out of argv before GoogleTest sees the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The profile goes to the test's scratch folder, and the save choices are reset because they are
// globals that outlive an application.
void ShellTest::SetUp() {
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_dir.File("config")));
    g_bSaveAsBitmap = FALSE;
    g_bDepthChosen = FALSE;
    g_bSave24Bit = FALSE;
}

// The new application is constructed before the assignment destroys an old one, so a test that
// restarts resets m_pApp and flushes first. The script is set before InitInstance so that startup
// already runs with it.
void ShellTest::Start(const std::vector<std::string>& args) {
    m_pApp = std::make_unique<CPelmorApp>();
    m_pApp->m_ui.SetScript(&m_script);
    m_pApp->m_args.clear();
    for (const std::string& arg : args) m_pApp->m_args.emplace_back(arg);
    ASSERT_TRUE(m_pApp->InitInstance());
    Main()->resize(800, 600);
    Main()->activateWindow();
    Flush();
}

// Flushing after the reset carries out deletions the application left pending, before the next
// test begins.
void ShellTest::TearDown() {
    m_pApp.reset();
    Flush();
}

void ShellTest::Command(UINT nID) {
    Main()->ExecuteCommand(nID);
    Flush();
}

// UpdateCmdUI refreshes the action before it is read; tests also call this for that effect and
// then read the check mark.
BOOL ShellTest::Enabled(UINT nID) {
    QAction* pAction = Main()->GetAction(nID);
    Main()->UpdateCmdUI();
    return pAction->isEnabled();
}

// Outside a running event loop processEvents leaves deferred deletions alone, so they are sent
// explicitly. The second pass takes objects that handlers released in between.
void ShellTest::Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CPelmorDoc* ShellTest::ActiveDoc() const {
    CMDIChildWnd* pChild = Main()->MDIGetActive();
    return pChild ? static_cast<CPelmorDoc*>(pChild->GetActiveDocument()) : nullptr;
}

// A copy of the list, so a caller can close documents while looping over it.
std::vector<CPelmorDoc*> ShellTest::Docs() const {
    std::vector<CPelmorDoc*> docs;
    for (CDocument* pDoc : Template()->GetDocuments())
        docs.push_back(static_cast<CPelmorDoc*>(pDoc));
    return docs;
}

std::vector<std::string> ShellTest::Messages() const {
    std::vector<std::string> out;
    for (const auto& message : m_script.m_messages) out.push_back(message.strText);
    return out;
}

CPelmorDoc* ShellTest::AddPictureDoc(int nFormat, int nWidth, int nHeight, int nKind,
                                     const char* pszTitle) {
    auto* pDoc = new CPelmorDoc;
    MakePictureDocument(*pDoc, nFormat, nWidth, nHeight, nKind);
    const int nBytes = nFormat == PF_RGB888 ? 4 : 2;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            BYTE* p = pDoc->m_pBits + (static_cast<std::size_t>(y) * nWidth + x) * nBytes;
            // Red follows the column, green the buffer row, blue marks the bottom rows.
            unsigned r = (x * 7) & 31, g = (y * 5) & 31, b = y < 4 ? 31 : (x + y) & 15;
            // Blue, green, red in memory; the shift turns five bits into eight, so 31 becomes 248.
            if (nBytes == 4) {
                p[0] = static_cast<BYTE>(b << 3);
                p[1] = static_cast<BYTE>(g << 3);
                p[2] = static_cast<BYTE>(r << 3);
                p[3] = 17;
            } else {
                // Pixel x=1, y=0 has r=7, g=0, b=31: 0x9C1F in 1555, where odd columns set the top
                // bit, and 0x381F in 565. A texture takes the 565 layout even for PF_RGB1555.
                // Green has five bits here, hence the shift by 6 into a six-bit field.
                WORD w = (nFormat == PF_RGB1555 && nKind != DOC_TEXTURE)
                             ? static_cast<WORD>(((x & 1) << 15) | (r << 10) | (g << 5) | b)
                             : static_cast<WORD>((r << 11) | (g << 6) | b);
                p[0] = static_cast<BYTE>(w);
                p[1] = static_cast<BYTE>(w >> 8);
            }
        }
    }
    CMDIChildWnd* pFrame = Template()->CreateNewFrame(pDoc);
    pDoc->SetTitle(pszTitle);
    Template()->InitialUpdateFrame(pFrame, pDoc);
    Flush();
    return pDoc;
}

QImage ShellTest::ExpectedImage(const CPelmorDoc& doc) {
    const BITMAPINFOHEADER& bih = doc.m_dib.bmiHeader;
    QImage::Format format = bih.biBitCount == 32           ? QImage::Format_RGB32
                            : doc.m_dib.masks[0] == 0x7C00 ? QImage::Format_RGB555
                                                           : QImage::Format_RGB16;
    QImage image(doc.m_pBits, bih.biWidth, bih.biHeight, bih.biWidth * (bih.biBitCount / 8),
                 format);
    // The buffer's first row is the picture's bottom one, so the image is flipped to read from the
    // top.
    return image.mirrored(false, true).convertToFormat(QImage::Format_RGB32);
}

std::string ShellTest::WriteBitmap(const std::string& strName, int nWidth, int nHeight, int nBits) {
    Bytes pixels;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            if (nBits == 16) {
                // A 565 pixel: x=1, y=1 gives 3, 2 and 2, packed as 0x1842.
                Put16(pixels, static_cast<uint16_t>(((x * 3) & 31) << 11 | ((y * 2) & 63) << 5 |
                                                    ((x + y) & 31)));
            } else {
                // The casts wrap at 256, so column 52 stores 260 as 4.
                pixels.push_back(static_cast<uint8_t>(x * 5));
                pixels.push_back(static_cast<uint8_t>(y * 3));
                pixels.push_back(static_cast<uint8_t>((x ^ y) * 9));
            }
        }
    }
    std::string strPath = m_dir.File(strName);
    WriteBytes(strPath, MakeBmp(nWidth, nHeight, static_cast<uint16_t>(nBits), pixels));
    return strPath;
}

std::string ShellTest::WritePhotoBitmap(const std::string& strName, int nWidth, int nHeight,
                                        int nBits) {
    const std::vector<uint32_t> photo = MakePhoto(UINT(nWidth), UINT(nHeight), 7);
    Bytes pixels;
    if (nBits == 16) {
        for (uint16_t p : To1555(photo, UINT(nWidth), 9)) Put16(pixels, p);
    } else {
        // Low byte first gives the blue, green, red order of a 24-bit bitmap; the top byte is
        // dropped.
        for (uint32_t p : photo) {
            pixels.insert(pixels.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
    }
    std::string strPath = m_dir.File(strName);
    WriteBytes(strPath, MakeBmp(nWidth, nHeight, static_cast<uint16_t>(nBits), pixels));
    return strPath;
}

QImage ShellTest::Grab(CView* pView) {
    return pView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The image a view of this size should show when scrolled to "at", in device pixels. The scale is
// two to the power nZoom, and pixels left transparent are ones Mismatches skips.
QImage ShellTest::Zoomed(const QImage& picture, int nZoom, QPoint at, QSize size) {
    QImage want(size, QImage::Format_ARGB32);
    want.fill(Qt::transparent);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int X = at.x() + x, Y = at.y() + y;
            if (nZoom >= 0) {
                // From 8x up the first device pixel of each row and column
                // of a pixel carries the grid (grid tests look at it).
                const int nMask = (1 << nZoom) - 1;
                if (nZoom >= 3 && ((X & nMask) == 0 || (Y & nMask) == 0)) continue;
                // At nZoom 2, device column 13 shows picture column 3.
                if ((X >> nZoom) < picture.width() && (Y >> nZoom) < picture.height())
                    want.setPixel(x, y, picture.pixel(X >> nZoom, Y >> nZoom) | 0xFF000000);
                continue;
            }
            // The rounded mean of the square's pixels that lie in the picture.
            const int nSide = 1 << -nZoom;
            // At nZoom -1 the side is 2, so device column 3 averages picture columns 6 and 7; at
            // the picture's edge fewer pixels count.
            int r = 0, g = 0, b = 0, n = 0;
            for (int py = Y * nSide; py < std::min((Y + 1) * nSide, picture.height()); ++py) {
                for (int px = X * nSide; px < std::min((X + 1) * nSide, picture.width()); ++px) {
                    const QRgb c = picture.pixel(px, py);
                    r += qRed(c), g += qGreen(c), b += qBlue(c), ++n;
                }
            }
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3. With n at 0 the
            // square lies outside the picture and stays transparent.
            if (n > 0) want.setPixel(x, y, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    }
    return want;
}

int ShellTest::Mismatches(const QImage& got, const QImage& want) {
    int nDiff = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const QRgb w = want.pixel(x, y);
            if (qAlpha(w) == 0) continue;
            // A grab smaller than the expected image counts each missing opaque pixel as a
            // difference.
            if (x >= got.width() || y >= got.height() || got.pixel(x, y) != w) ++nDiff;
        }
    }
    return nDiff;
}

void ShellShownTest::SetUp() {
    ShellTest::SetUp();
    Start();
    // An empty m_mainSize keeps the size Start gave; the resize comes before show so the window
    // first appears at its final size.
    if (!m_mainSize.isEmpty()) Main()->resize(m_mainSize);
    Main()->show();
    Flush();
}

// Needs an active child window.
CPelmorView* ShellShownTest::View() const {
    return static_cast<CPelmorView*>(Main()->MDIGetActive()->GetActiveView());
}

// A missing pane, a hidden one and a blank one all give an empty string. A pane is not visible
// until the main window is shown.
std::string ShellShownTest::Pane(UINT nID) const {
    Main()->UpdateCmdUI();
    QLabel* pPane = static_cast<CMainFrame*>(Main())->m_wndStatusBar->GetIndicator(nID);
    return pPane && pPane->isVisible() ? pPane->text().toStdString() : std::string();
}

// The answer is queued first because the dialog asks for it while the command runs. With several
// paths, only the document left active is returned.
CPelmorDoc* ShellShownTest::Open(const std::vector<std::string>& paths, int nFilterIndex) {
    m_script.m_fileAnswers.push_back({IDOK, paths, nFilterIndex});
    Command(ID_FILE_OPEN);
    return ActiveDoc();
}

// The expected image takes its zoom, scroll position and size from the view itself, so 0 means the
// view paints the picture correctly wherever it stands.
int ShellShownTest::Mismatch(const QImage& picture) {
    CPelmorView* pView = View();
    const QImage shot = Grab(pView);
    return Mismatches(
        shot, Zoomed(picture, pView->GetZoom(), pView->GetDeviceScrollPosition(), shot.size()));
}

// Returns the parser's error, or else all the converter printed, so with -q an empty string means
// it had nothing to report. The argv pointers refer to the strings in args, which must not change
// once they are collected.
std::string RunConverter(std::vector<std::string> args) {
    args.insert(args.begin(), {"pelmor-convert", "-j", "1"});
    std::vector<const char*> argv;
    for (const std::string& strArg : args) argv.push_back(strArg.c_str());
    CONVERTOPTIONS options;
    std::string strError;
    if (!ParseConvertOptions(int(argv.size()), argv.data(), &options, &strError)) return strError;
    std::ostringstream out, err;
    RunConvert(options, out, err);
    return out.str() + err.str();
}
