// The main window: start-up, menus, keys, toolbar, status bar, enabling,
// the Window menu and the About box.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "docops/dialogs.h"
#include "document/globals.h"
#include "platform/qt/view.h"
#include "shell/mainfrm.h"
#include "shelltest.h"
#include "version.h"

namespace {

// The visible items of the menu bar: "popup: item, item, -, item".
std::vector<std::string> MenuTexts(QMenuBar* pBar) {
    // Each item is appended as a space, its text and a closing bar, and a separator as " -|", so a
    // popup holding Open, a separator and Exit reads "&File: &Open...| -| E&xit|" when no
    // shortcuts are set.
    std::vector<std::string> out;
    for (QAction* pPopup : pBar->actions()) {
        std::string strLine = pPopup->text().toStdString() + ":";
        // Every entry of the bar has to be a popup: menu() is used without a null check, so a
        // plain action placed straight on the bar would crash here.
        for (QAction* pItem : pPopup->menu()->actions()) {
            // Hidden entries, separators included, are left out, so the expected strings list what
            // the user can see and not everything the menu holds.
            if (!pItem->isVisible()) continue;
            strLine +=
                " " + (pItem->isSeparator() ? std::string("-") : pItem->text().toStdString()) + "|";
        }
        out.push_back(strLine);
    }
    return out;
}

}  // namespace

// Compares the whole menu bar before a document is opened, while one is active and after it is
// closed, so a menu that fails to switch back is caught as well as one that fails to appear.
TEST_F(ShellTest, MenusSwitchWithTheActiveDocumentWindow) {
    Start();
    // The raw action texts are compared, with the ampersand that marks the access key and the tab
    // before the shortcut. Changing a mnemonic, a shortcut or the order of items therefore means
    // changing these strings too.
    const std::vector<std::string> menu128 = {
        "&File: &Open...\tCtrl+O| -| P&rint Setup...| -| Recent File| -| E&xit|",
        "&View: &Toolbar| &Status Bar|",
        "&Help: &About Pelmor...|",
    };
    // The last entry of the Window popup is the list of open windows: "&1 Picture" is the document
    // added below, under its title and number.
    const std::vector<std::string> menu129 = {
        "&File: &Open...\tCtrl+O| &Close| Save &As...| -| &Print...\tCtrl+P| Print Pre&view| "
        "P&rint Setup...| -| Recent File| -| E&xit|",
        "&Compress: &Compress| M&ipmap Compress| Mipmap Compress with &Levels...| -| &Default "
        "Quality| &Best Quality| &Max Quality| -| Bo&x Filter| Li&near Filter| C&ubic Filter| "
        "&Kaiser Filter| "
        "&Wrap at the Edges|",
        "&View: &Toolbar| &Status Bar| -| Zoom &In\tCtrl++| Zoom &Out\tCtrl+-| &Actual "
        "Size\tCtrl+0| &Fit in Window\tCtrl+9| -| Show Sour&ce\tCtrl+B| Show "
        "&Difference\tCtrl+D| Compare Side &by Side\tCtrl+K| Change Ri&ght "
        "Half\tCtrl+Shift+K| -| &Next Level\tCtrl+PgDown| &Previous Level\tCtrl+PgUp| "
        "&Levels at Full Size| -| Sho&w Tiled| Show T&ransparency| Cod&ebook|",
        "&Window: &New Window| &Cascade| &Tile| &Arrange Icons| -| &1 Picture|",
        "&Help: &About Pelmor...|",
    };
    EXPECT_EQ(MenuTexts(Main()->menuBar()), menu128);
    AddPictureDoc(PF_RGB565, 16, 16);
    EXPECT_EQ(Main()->GetCurrentMenuId(), static_cast<UINT>(IDR_TEXTURETYPE));
    EXPECT_EQ(MenuTexts(Main()->menuBar()), menu129);
    // This was the sole document, so with it gone the frame has to fall back to the shorter menu.
    Command(ID_FILE_CLOSE);
    EXPECT_TRUE(Docs().empty());
    EXPECT_EQ(MenuTexts(Main()->menuBar()), menu128);
}

// Runs one table of commands through three states in turn. Documents are added and none is closed,
// so the order of the three checks is part of the test.
TEST_F(ShellTest, CommandsAreEnabledByTheActiveDocumentKind) {
    Start();
    struct ROW {
        UINT nID;
        bool bNone, bBitmap, bTexture;
    };
    // The flags stand for no document, an active bitmap and an active texture. A row with three
    // equal flags states that the command does not depend on the document: ID_FILE_OPEN stays
    // enabled throughout, ID_EDIT_COPY stays disabled.
    const ROW rows[] = {
        {ID_COMPRESS, false, true, false},
        {ID_MIPMAP_COMPRESS, false, true, false},
        {ID_FILE_SAVE, false, false, true},
        {ID_FILE_SAVE_AS, false, false, true},
        {ID_FILE_PRINT, false, true, true},
        {ID_FILE_PRINT_PREVIEW, false, true, true},
        {ID_FILE_CLOSE, false, true, true},
        {ID_FILE_OPEN, true, true, true},
        {ID_FILE_PRINT_SETUP, true, true, true},
        {ID_APP_ABOUT, true, true, true},
        {ID_APP_EXIT, true, true, true},
        {ID_WINDOW_NEW, true, true, true},
        {ID_EDIT_COPY, false, false, false},
        {ID_EDIT_PASTE, false, false, false},
        {ID_EDIT_CUT, false, false, false},
        {ID_EDIT_UNDO, false, false, false},
        {ID_NEXT_PANE, false, false, false},
        {ID_PREV_PANE, false, false, false},
        {ID_FILE_MRU_FILE1, false, false, false},
        // A new window is at 1:1, so it can zoom either way but not back to 1:1.
        {ID_VIEW_ZOOM_IN, false, true, true},
        {ID_VIEW_ZOOM_OUT, false, true, true},
        {ID_VIEW_ACTUAL_SIZE, false, false, false},
        {ID_VIEW_TRANSPARENCY, true, true, true},
    };
    auto check = [&](int nState) {
        for (const ROW& row : rows) {
            bool bWant = nState == 0 ? row.bNone : nState == 1 ? row.bBitmap : row.bTexture;
            // The comparison with 0 turns the answer into a bool to match the table. The command
            // and state go into the failure text because the loop would otherwise not say which
            // row failed.
            EXPECT_EQ(Enabled(row.nID) != 0, bWant) << "command " << row.nID << " state " << nState;
        }
    };
    check(0);
    AddPictureDoc(PF_RGB565, 16, 16);
    check(1);
    // The bitmap is still open behind the texture, so this state also shows that the active
    // document decides: ID_COMPRESS must go back to disabled although a bitmap is there to
    // compress.
    AddPictureDoc(PF_RGB565, 16, 16, DOC_TEXTURE);
    check(2);
}

TEST_F(ShellTest, KeysGoThroughTheSameEnabling) {
    Start();
    // Qt matches shortcuts for the active window, so the main window is shown and activated, and
    // the pending events handled, before a key is sent. Without that the "nothing happens" checks
    // could pass just because no key got through.
    Main()->show();
    Main()->activateWindow();
    QApplication::setActiveWindow(Main());
    Flush();
    CPelmorDoc* pTexture = AddPictureDoc(PF_RGB565, 16, 16, DOC_TEXTURE);
    ASSERT_EQ(ActiveDoc(), pTexture);
    // Ctrl+G on a texture, and every key bound to a command nobody handles: nothing.
    const QKeyCombination keys[] = {
        Qt::CTRL | Qt::Key_G,        Qt::CTRL | Qt::Key_C,      Qt::CTRL | Qt::Key_V,
        Qt::CTRL | Qt::Key_X,        Qt::CTRL | Qt::Key_Z,      Qt::ALT | Qt::Key_Backspace,
        Qt::SHIFT | Qt::Key_Delete,  Qt::CTRL | Qt::Key_Insert, Qt::SHIFT | Qt::Key_Insert,
        QKeyCombination(Qt::Key_F6), Qt::SHIFT | Qt::Key_F6,
    };
    for (QKeyCombination key : keys) {
        // The key goes to the view inside the active child window, as it would from a user's
        // typing, and has to find its way from there to the commands of the main window.
        QTest::keyClick(Main()->MDIGetActive()->GetActiveView(), key.key(),
                        key.keyboardModifiers());
        Flush();
    }
    // A key that slipped past the enabling would show up here as another document, a message or a
    // file dialog.
    EXPECT_EQ(Docs().size(), 1u);
    EXPECT_TRUE(m_script.m_messages.empty());
    EXPECT_TRUE(m_script.m_fileDialogsShown.empty());

    // Ctrl+S on the texture does reach Save: its dialog is asked for.
    QTest::keyClick(Main()->MDIGetActive()->GetActiveView(), Qt::Key_S, Qt::ControlModifier);
    // No answer was queued for the dialog, so it counts as cancelled and nothing is saved. The
    // list is not cleared in between, which is why the count goes from 1 here to 2 after Ctrl+O.
    EXPECT_EQ(m_script.m_fileDialogsShown.size(), 1u);
    // And Ctrl+O works in any state.
    QTest::keyClick(Main()->MDIGetActive()->GetActiveView(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(m_script.m_fileDialogsShown.size(), 2u);
}

TEST_F(ShellTest, ToolbarButtonsTipsAndStatusPane) {
    Start();
    auto* pFrame = static_cast<CMainFrame*>(Main());
    std::vector<std::string> buttons;
    for (QAction* pAction : pFrame->m_wndToolBar->actions()) {
        // Each button is reduced to "tip/status text" and each separator to "-", so one comparison
        // covers the order, the grouping and both texts.
        buttons.push_back(pAction->isSeparator() ? "-"
                                                 : pAction->toolTip().toStdString() + "/" +
                                                       pAction->statusTip().toStdString());
        if (!pAction->isSeparator()) {
            EXPECT_FALSE(pAction->icon().isNull());
        }
    }
    const std::vector<std::string> want = {
        "Open/Open an existing document", "Save/Save the active document", "-",
        "Print/Print the active document",
        "About/Display program information, version number and copyright"};
    EXPECT_EQ(buttons, want);
    // The button is looked up through the action registered for ID_FILE_SAVE, which works only if
    // the toolbar holds that same action and not a copy with a state of its own.
    auto* pSave = qobject_cast<QToolButton*>(
        pFrame->m_wndToolBar->widgetForAction(Main()->GetAction(ID_FILE_SAVE)));
    ASSERT_NE(pSave, nullptr);
    // No document is open yet, so Save has nothing to act on and its button has to be grey.
    EXPECT_FALSE(pSave->isEnabled());
    EXPECT_EQ(pSave->iconSize(), QSize(16, 15));

    EXPECT_EQ(pFrame->m_wndStatusBar->GetMessagePane()->text().toStdString(), "Ready");
    // The first entry spells out the pair type because the braced entries after it cannot be
    // deduced by themselves.
    for (auto [nID, pszText] : {std::pair<UINT, const char*>{ID_INDICATOR_CAPS, "CAP"},
                                {ID_INDICATOR_NUM, "NUM"},
                                {ID_INDICATOR_SCRL, "SCRL"}}) {
        ASSERT_NE(pFrame->m_wndStatusBar->GetIndicator(nID), nullptr);
        EXPECT_EQ(pFrame->m_wndStatusBar->GetIndicator(nID)->text().toStdString(), pszText);
    }
}

TEST_F(ShellTest, ViewMenuTogglesTheBarsWithCheckMarks) {
    Start();
    // isVisible() is false for a child of a hidden window, so the main window must be shown or the
    // bars would look hidden from the start.
    Main()->show();
    Flush();
    auto* pFrame = static_cast<CMainFrame*>(Main());
    struct ROW {
        UINT nID;
        QWidget* pBar;
    };
    for (ROW row : {ROW{ID_VIEW_TOOLBAR, pFrame->m_wndToolBar},
                    ROW{ID_VIEW_STATUS_BAR, pFrame->m_wndStatusBar}}) {
        Enabled(row.nID);
        EXPECT_TRUE(Main()->GetAction(row.nID)->isChecked());
        // The first command hides the bar and the second brings it back, with the check mark
        // following both times. Each row thus leaves the window as it found it.
        Command(row.nID);
        EXPECT_FALSE(row.pBar->isVisible());
        EXPECT_FALSE(Main()->GetAction(row.nID)->isChecked());
        Command(row.nID);
        EXPECT_TRUE(row.pBar->isVisible());
        EXPECT_TRUE(Main()->GetAction(row.nID)->isChecked());
    }
}

TEST_F(ShellTest, NewWindowShowsTheSameDocumentAgain) {
    Start();
    Main()->show();
    CPelmorDoc* pDoc = AddPictureDoc(PF_RGB565, 300, 300);
    Command(ID_WINDOW_NEW);
    // Two frames but one document: the new window is another view of the same data, not a copy of
    // it.
    ASSERT_EQ(Template()->GetFrames(pDoc).size(), 2u);
    EXPECT_EQ(Docs().size(), 1u);
    EXPECT_EQ(Template()->GetFrames(pDoc)[0]->windowTitle().toStdString(), "Picture:1");
    EXPECT_EQ(Template()->GetFrames(pDoc)[1]->windowTitle().toStdString(), "Picture:2");
    // The numbers belong to the child windows; the main title names the document without one, even
    // while "Picture:2" exists.
    EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor - Picture");

    Command(ID_WINDOW_TILE_HORZ);
    // This list is kept for the layout checks below. After a window is closed the template is
    // asked again, since this copy would still hold the closed frame.
    auto frames = Template()->GetFrames(pDoc);
    EXPECT_FALSE(frames[0]->geometry().intersects(frames[1]->geometry()));
    Command(ID_WINDOW_CASCADE);
    EXPECT_NE(frames[0]->pos(), frames[1]->pos());
    frames[1]->showMinimized();
    Command(ID_WINDOW_ARRANGE);
    // Arranging applies to minimized windows, hence the minimizing first. QRect::bottom() is the
    // last row inside the rectangle, so in a viewport 500 high a window resting on the lower edge
    // has bottom 499.
    EXPECT_EQ(frames[1]->geometry().bottom(), Main()->GetMdiArea()->viewport()->height() - 1);

    // Closing one window keeps the document; the other takes the plain title.
    frames[1]->close();
    // Closing may finish through posted events, so they are handled before the documents and
    // titles are looked at.
    Flush();
    ASSERT_EQ(Docs().size(), 1u);
    EXPECT_EQ(Template()->GetFrames(pDoc)[0]->windowTitle().toStdString(), "Picture");
}

// The real Qt dialogs built from the dialog templates.
TEST_F(ShellTest, TemplateDialogsAreRealDialogs) {
    Start();
    // Without a script the application shows its dialogs for real, and each one then has to be
    // closed by the test itself.
    m_pApp->m_ui.SetScript(nullptr);
    std::vector<std::string> seen;
    // The timer is set before the command because a modal dialog blocks its caller. The dialog's
    // own event loop fires the timer, and the click inside it lets the command return. The
    // assertion leaves the lambda, not the test, so the results are checked outside.
    QTimer::singleShot(0, [&] {
        QWidget* pDialog = QApplication::activeModalWidget();
        ASSERT_NE(pDialog, nullptr);
        seen.push_back(pDialog->windowTitle().toStdString());
        for (QLabel* pLabel : pDialog->findChildren<QLabel*>())
            seen.push_back(pLabel->text().toStdString());
        // Controls are found by "control" and their number: 1 is IDOK and 2 is IDCANCEL, as the
        // results of DoModal further down show.
        pDialog->findChild<QPushButton*>("control1")->click();
    });
    Command(ID_APP_ABOUT);
    // The title and at least three labels must have been collected. This also guards the indexing
    // below if the timer found no dialog.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], "About Pelmor");
    // The version the build gives, which pelmor-convert --version prints too.
    EXPECT_EQ(seen[1], "Pelmor Version " PELMOR_VERSION);

    // "Open Bitmap As": 565 stands above 1555 and is checked; 1555 is value 0.
    int nAbove = -1;
    // Both start at values that fail the checks after DoModal, so a lambda that never reached the
    // buttons cannot pass for a good result.
    bool bDefault = false;
    QTimer::singleShot(0, [&] {
        QWidget* pDialog = QApplication::activeModalWidget();
        ASSERT_NE(pDialog, nullptr);
        EXPECT_EQ(pDialog->windowTitle().toStdString(), "Open Bitmap As");
        auto* p1555 = pDialog->findChild<QRadioButton*>("control1008");
        auto* p565 = pDialog->findChild<QRadioButton*>("control1009");
        ASSERT_TRUE(p1555 && p565);
        EXPECT_EQ(p1555->text().toStdString(), "RGB 1555");
        nAbove = p565->y() < p1555->y() ? 565 : 1555;
        // Read before the click on the other button: radio buttons of one group exclude each
        // other, so afterwards this one would no longer be checked.
        bDefault = p565->isChecked();
        p1555->click();
        pDialog->findChild<QPushButton*>("control1")->click();
    });
    CBitmapTypeDlg typeDlg;
    EXPECT_EQ(typeDlg.DoModal(), IDOK);
    EXPECT_EQ(nAbove, 565);
    EXPECT_TRUE(bDefault);
    EXPECT_EQ(typeDlg.m_nBitmapType, 0);

    // "Save As" depth: Cancel leaves the member alone.
    QTimer::singleShot(0, [&] {
        QWidget* pDialog = QApplication::activeModalWidget();
        ASSERT_NE(pDialog, nullptr);
        EXPECT_EQ(pDialog->windowTitle().toStdString(), "Save As");
        EXPECT_TRUE(pDialog->findChild<QRadioButton*>("control1008")->isChecked());
        // The other choice is picked before Cancel is pressed. If the dialog copied its controls
        // back regardless, the depth checked below would no longer be 0.
        pDialog->findChild<QRadioButton*>("control1009")->click();
        pDialog->findChild<QPushButton*>("control2")->click();
    });
    CSaveDepthDlg depthDlg;
    EXPECT_EQ(depthDlg.DoModal(), IDCANCEL);
    EXPECT_EQ(depthDlg.m_nSaveDepth, 0);
}

// The framework's new-document path, with documents that stand in for the driver.
TEST_F(ShellTest, NewDocumentsAreTitledPelmAndFailuresLeaveNothing) {
    Start();
    // Calls the base CDocument version directly and so skips whatever CPelmorDoc does for a new
    // document, leaving the framework's own path to be tested.
    struct CPlainDoc : CPelmorDoc {
        BOOL OnNewDocument() override { return CDocument::OnNewDocument(); }
    };
    struct CRefusingDoc : CPelmorDoc {
        BOOL OnNewDocument() override { return FALSE; }
    };
    auto* pApp = static_cast<CPelmorApp*>(m_pApp.get());
    Template()->m_pfnCreateDocument = [] { return new CPlainDoc; };
    pApp->NewDocument();
    pApp->NewDocument();
    Flush();
    std::vector<std::string> titles;
    for (CPelmorDoc* pDoc : Docs()) titles.push_back(pDoc->GetTitle().str());
    EXPECT_EQ(titles, (std::vector<std::string>{"Pelm1", "Pelm2"}));
    EXPECT_EQ(Main()->MDIGetActive()->windowTitle().toStdString(), "Pelm2");

    // A refused document has to vanish entirely: the counts stay at the two documents and two
    // windows made before, and no message is shown.
    Template()->m_pfnCreateDocument = [] { return new CRefusingDoc; };
    pApp->NewDocument();
    Flush();
    EXPECT_EQ(Docs().size(), 2u);
    EXPECT_EQ(Main()->GetMdiArea()->subWindowList().size(), 2);
    EXPECT_TRUE(m_script.m_messages.empty());

    Template()->m_pfnCreateDocument = [] { return new CPlainDoc; };
    pApp->NewDocument();
    // The refusal used up no number: after Pelm1 and Pelm2 the next title is Pelm3, not Pelm4.
    EXPECT_EQ(Docs().back()->GetTitle().str(), "Pelm3");
}

TEST_F(ShellTest, PrintSetupAndPreviewUseTheApplicationPrinter) {
    Start();
    AddPictureDoc(PF_RGB565, 32, 32);
    QPrinter* pSeen = nullptr;
    // Takes the place of the setup dialog and changes the printer it is handed. The landscape
    // setting is the trace looked for later in the preview, which shows that both commands work on
    // the same settings.
    m_pApp->m_ui.m_onPrintSetupDialog = [&](QPrinter* pPrinter) {
        pSeen = pPrinter;
        pPrinter->setPageOrientation(QPageLayout::Landscape);
        return IDOK;
    };
    Command(ID_FILE_PRINT_SETUP);
    ASSERT_EQ(pSeen, m_pApp->GetPrinter());

    // The preview is a real dialog; it shows one page and is closed at once.
    int nPages = -1;
    // Unlike the zero timers elsewhere, this one waits 200 ms to give the preview time to lay out
    // its pages before they are counted. If no preview widget is found, nPages stays -1 and the
    // check at the end fails.
    QTimer::singleShot(200, [&] {
        auto* pDialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pDialog, nullptr);
        if (auto* pWidget = pDialog->findChild<QPrintPreviewWidget*>())
            nPages = pWidget->pageCount();
        EXPECT_EQ(pDialog->printer()->pageLayout().orientation(), QPageLayout::Landscape);
        // Ends the modal loop; without it the preview command would never return.
        pDialog->reject();
    });
    Command(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(nPages, 1);
}

TEST_F(ShellTest, MessageBoxesAreCaptionedPelmorWithTheAskedButtons) {
    Start();
    m_pApp->m_ui.SetScript(nullptr);
    struct ROW {
        UINT nType;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        int nWant;
        QMessageBox::Icon icon;
    };
    // The first two rows ask for no icon and still expect Warning, so that is the default.
    // MB_ICONEXCLAMATION gives the same, and MB_ICONINFORMATION is the one flag here that changes
    // it.
    const ROW rows[] = {
        {MB_OK, QMessageBox::Ok, QMessageBox::Ok, IDOK, QMessageBox::Warning},
        {MB_YESNOCANCEL, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No,
         IDNO, QMessageBox::Warning},
        {MB_YESNO | MB_ICONEXCLAMATION, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, IDYES,
         QMessageBox::Warning},
        {MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, QMessageBox::Ok, IDOK,
         QMessageBox::Information},
    };
    for (const ROW& row : rows) {
        // Capturing row by reference is sound because the timer fires inside AfxMessageBox, within
        // the same turn of the loop.
        QTimer::singleShot(0, [&] {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(pBox, nullptr);
            EXPECT_EQ(pBox->windowTitle().toStdString(), "Pelmor");
            EXPECT_EQ(pBox->text().toStdString(), "Something to say.");
            // The whole set is compared, so an extra button fails as surely as a missing one.
            EXPECT_EQ(pBox->standardButtons(), row.buttons);
            EXPECT_EQ(pBox->icon(), row.icon);
            pBox->button(row.press)->click();
        });
        // Returns once the button is pressed, with the ID that belongs to it: pressing No in the
        // second row must give IDNO, not merely something other than IDYES.
        EXPECT_EQ(AfxMessageBox("Something to say.", row.nType), row.nWant);
    }
}
