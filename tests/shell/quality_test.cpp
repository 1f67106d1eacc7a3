// The quality of the compress commands: the Compress menu's choice, kept in
// the profile, gives the converter's bytes; the long design keeps the
// windows painted.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPaintEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "document/globals.h"
#include "platform/qt/qtui.h"
#include "platform/qt/view.h"
#include "shelltest.h"

namespace {

const UINT s_qualityIds[] = {ID_QUALITY_DEFAULT, ID_QUALITY_BEST, ID_QUALITY_MAX};

class ShellQualityTest : public ShellShownTest {
protected:
    // Which of the three items carries the mark.
    std::vector<bool> Marks() {
        std::vector<bool> marks;
        for (UINT nID : s_qualityIds) {
            Enabled(nID);
            marks.push_back(Main()->GetAction(nID)->isChecked());
        }
        return marks;
    }
    // Exit, which writes the profile, and start again.
    void Restart() {
        Command(ID_APP_EXIT);
        m_pApp.reset();
        Flush();
        Start();
    }
};

TEST_F(ShellQualityTest, ChoiceIsARadioItemKeptInTheProfile) {
    // Default at first, each item a radio mark in the Compress menu, always enabled.
    EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false}));
    QMenu* pCompress = Main()->GetMenus(IDR_TEXTURETYPE)[1];
    for (UINT nID : s_qualityIds) {
        QAction* pAction = Main()->GetAction(nID);
        EXPECT_TRUE(pCompress->actions().contains(pAction));
        ASSERT_NE(pAction->actionGroup(), nullptr);
        EXPECT_TRUE(pAction->actionGroup()->isExclusive());
        EXPECT_TRUE(Enabled(nID));
    }

    Command(ID_QUALITY_MAX);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
    Restart();
    EXPECT_NE(ReadText(m_dir.File("config/Pelmor/pelmor.ini")).find("[Compress]\nQuality=max\n"),
              std::string::npos);
    EXPECT_EQ(Marks(), (std::vector<bool>{false, false, true}));
    Command(ID_QUALITY_BEST);
    Restart();
    EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));

    // A value this version does not know (or none) leaves the default.
    for (const char* pszProfile : {"[Compress]\nQuality=ultra\n", "[Compress]\n", ""}) {
        m_pApp.reset();
        Flush();
        WriteBytes(m_dir.File("config/Pelmor/pelmor.ini"),
                   Bytes(pszProfile, pszProfile + std::strlen(pszProfile)));
        Start();
        EXPECT_EQ(Marks(), (std::vector<bool>{true, false, false})) << pszProfile;
    }
}

// Every quality, with and without the mip chain, from a 24-bit photograph
// and from an RGB 1555 one with transparent pixels: the application saves
// the bytes pelmor-convert writes for the same choices.
TEST_F(ShellQualityTest, EveryQualityGivesTheConvertersBytes) {
    struct SOURCE {
        const char* pszName;
        int nBits;
    };
    const SOURCE sources[] = {{"photo.bmp", 24}, {"cutout.bmp", 16}};
    const char* qualityNames[] = {"default", "best", "max"};
    for (const SOURCE& source : sources) {
        const std::string strSource = WritePhotoBitmap(source.pszName, 64, 64, source.nBits);
        std::vector<Bytes> made;
        for (int q = 0; q < 3; ++q) {
            for (bool bMip : {false, true}) {
                const std::string strLabel =
                    std::string(source.pszName) + " " + qualityNames[q] + (bMip ? " -m" : "");
                Command(s_qualityIds[q]);
                m_script.m_dialogAnswers.push_back({IDOK, 0});  // RGB 1555, for 16 bits
                m_script.m_fileAnswers.push_back({IDOK, {strSource}, 1});
                Command(ID_FILE_OPEN);
                Command(bMip ? ID_MIPMAP_COMPRESS : ID_COMPRESS);
                ASSERT_EQ(ActiveDoc()->GetDocKind(), DOC_TEXTURE) << strLabel;
                const std::string strApp = m_dir.File("app.vqt");
                std::remove(strApp.c_str());  // replacing it would ask first
                m_script.m_fileAnswers.push_back({IDOK, {strApp}, 1});
                Command(ID_FILE_SAVE);

                const std::string strConverted = m_dir.File("converted.vqt");
                std::vector<std::string> args = {
                    "-q", "-f",         "1555",   "--quality", qualityNames[q],
                    "-o", strConverted, strSource};
                if (bMip) args.push_back("-m");
                EXPECT_EQ(RunConverter(args), "") << strLabel;
                const Bytes app = ReadBytes(strApp);
                EXPECT_EQ(app, ReadBytes(strConverted)) << strLabel;
                made.push_back(app);
                Command(ID_FILE_CLOSE);
                Command(ID_FILE_CLOSE);  // the texture is saved: no question
            }
        }
        // The three qualities are three different textures.
        EXPECT_NE(made[0], made[2]) << source.pszName;
        EXPECT_NE(made[2], made[4]) << source.pszName;
    }
    EXPECT_TRUE(Messages().empty());
}

// A service that records what ran through RunBusy.
class CRecordingUi : public CQtUi {
public:
    void RunBusy(const std::function<void()>& work) override {
        m_bSourceSetMeanwhile = g_pSourceDoc != nullptr;
        CQtUi::RunBusy(work);
        ++m_nRuns;
    }
    int m_nRuns = 0;
    bool m_bSourceSetMeanwhile = false;
};

TEST_F(ShellQualityTest, DesignRunsWhileTheWindowsRepaint) {
    // The compress commands design the codebook through RunBusy...
    CRecordingUi ui;
    ui.SetScript(&m_script);
    CUiService* pOld = AfxSetUi(&ui);
    AddPictureDoc(PF_RGB565, 64, 64);
    Command(ID_QUALITY_MAX);
    Command(ID_MIPMAP_COMPRESS);
    AfxSetUi(pOld);
    EXPECT_EQ(ui.m_nRuns, 1);
    EXPECT_TRUE(ui.m_bSourceSetMeanwhile);
    EXPECT_EQ(ActiveDoc()->GetDocKind(), DOC_TEXTURE);

    // ...which repaints windows while the work runs on, and hands back what it throws.
    CView* pView = Main()->MDIGetActive()->GetActiveView();
    struct CPaintWatch : QObject {
        std::atomic<bool> bWorking{false}, bPaintedMeanwhile{false};
        bool eventFilter(QObject*, QEvent* pEvent) override {
            if (pEvent->type() == QEvent::Paint && bWorking) bPaintedMeanwhile = true;
            return false;
        }
    } watch;
    pView->viewport()->installEventFilter(&watch);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, pView, [pView] { pView->viewport()->update(); });
    ticks.start(5);
    m_pApp->m_ui.RunBusy([&watch] {
        watch.bWorking = true;
        // Gives up after a few seconds, so a loop that does not run fails instead of hanging.
        for (int i = 0; i < 5000 && !watch.bPaintedMeanwhile; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        watch.bWorking = false;
    });
    ticks.stop();
    EXPECT_TRUE(watch.bPaintedMeanwhile);
    EXPECT_THROW(m_pApp->m_ui.RunBusy([] { throw std::bad_alloc(); }), std::bad_alloc);
}

}  // namespace
