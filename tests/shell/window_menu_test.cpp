// The window conventions of an MDI application: the Window menu's list of
// windows, the keys that move between windows and close them, mnemonics on
// every menu item, and which window comes forward when one closes.
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <set>

#include "resources/resources.h"
#include "shelltest.h"

namespace {

class ShellWindowMenuTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        Main()->show();
        Main()->activateWindow();
        QApplication::setActiveWindow(Main());
        Flush();
    }
    std::string ActiveTitle() const {
        CMDIChildWnd* pChild = Main()->MDIGetActive();
        return pChild ? pChild->windowTitle().toStdString() : std::string();
    }
    // The Window menu's list as shown: "text" or "text *" for the checked entry.
    std::vector<std::string> WindowList() {
        Main()->UpdateCmdUI();
        std::vector<std::string> entries;
        for (UINT nID = ID_WINDOW_FIRST; nID <= ID_WINDOW_MORE; ++nID) {
            QAction* pAction = Main()->GetAction(nID);
            if (!pAction->isVisible()) continue;
            entries.push_back(pAction->text().toStdString() + (pAction->isChecked() ? " *" : ""));
        }
        return entries;
    }
    void Key(QKeyCombination key) {
        QWidget* pTarget = QApplication::focusWidget() ? QApplication::focusWidget() : Main();
        QTest::keyClick(pTarget, key.key(), key.keyboardModifiers());
        Flush();
    }
};

}  // namespace

TEST_F(ShellWindowMenuTest, WindowMenuListsTheWindowsAndGoesToTheOneChosen) {
    CPelmorDoc* pFirst = AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, "a.bmp");
    AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, "b&c.bmp");
    Command(ID_WINDOW_NEW);  // a second window on b&c.bmp
    // The list follows the Window menu itself, after its own items.
    const std::vector<QMenu*>& menus = Main()->GetMenus(IDR_TEXTURETYPE);
    QMenu* pWindowMenu = menus[3];
    ASSERT_EQ(pWindowMenu->title().toStdString(), "&Window");
    const QList<QAction*> items = pWindowMenu->actions();
    ASSERT_GE(items.size(), 6);
    EXPECT_TRUE(items[4]->isSeparator());
    EXPECT_EQ(items[5], Main()->GetAction(ID_WINDOW_FIRST));
    EXPECT_EQ(WindowList(),
              (std::vector<std::string>{"&1 a.bmp", "&2 b&&c.bmp:1", "&3 b&&c.bmp:2 *"}));

    Command(ID_WINDOW_FIRST);
    EXPECT_EQ(ActiveDoc(), pFirst);
    EXPECT_EQ(WindowList(),
              (std::vector<std::string>{"&1 a.bmp *", "&2 b&&c.bmp:1", "&3 b&&c.bmp:2"}));

    // Past nine windows: "More Windows..." lists all of them.
    for (int i = 4; i <= 11; ++i) {
        AddPictureDoc(PF_RGB565, 8, 8, DOC_BITMAP, ("w" + std::to_string(i)).c_str());
    }
    // The active window past the ninth takes the ninth place.
    std::vector<std::string> list = WindowList();
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[7], "&8 w8");
    EXPECT_EQ(list[8], "&9 w11 *");
    EXPECT_EQ(list[9], "&More Windows...");
    EXPECT_TRUE(Enabled(ID_WINDOW_MORE));
    Command(ID_WINDOW_FIRST + 4);
    EXPECT_EQ(ActiveTitle(), "w5");
    EXPECT_EQ(WindowList()[8], "&9 w9");
    struct ROW {
        int nRow;  // the row to choose; -1 cancels
        const char* pszActive;
    };
    const ROW rows[] = {{10, "w11"}, {-1, "w11"}, {0, "a.bmp"}};
    for (const ROW& row : rows) {
        QStringList shown;
        int nCurrent = -1;
        QTimer::singleShot(0, [&] {
            QWidget* pDialog = QApplication::activeModalWidget();
            ASSERT_NE(pDialog, nullptr);
            auto* pList = pDialog->findChild<QListWidget*>("windows");
            ASSERT_NE(pList, nullptr);
            for (int i = 0; i < pList->count(); ++i) shown << pList->item(i)->text();
            nCurrent = pList->currentRow();
            if (row.nRow < 0) {
                static_cast<QDialog*>(pDialog)->reject();
                return;
            }
            pList->setCurrentRow(row.nRow);
            static_cast<QDialog*>(pDialog)->accept();
        });
        const std::string strBefore = ActiveTitle();
        m_pApp->m_ui.SetScript(nullptr);
        Command(ID_WINDOW_MORE);
        m_pApp->m_ui.SetScript(&m_script);
        ASSERT_EQ(shown.size(), 11) << row.pszActive;
        EXPECT_EQ(shown[1].toStdString(), "b&c.bmp:1");
        EXPECT_EQ(shown[nCurrent].toStdString(), strBefore) << "the active window is chosen";
        EXPECT_EQ(ActiveTitle(), row.pszActive);
    }
}

TEST_F(ShellWindowMenuTest, KeysMoveBetweenWindowsAndCloseThroughTheQuestion) {
    CPelmorDoc* pTexture = AddPictureDoc(PF_RGB565, 16, 16, DOC_TEXTURE, "t.vqt");
    pTexture->SetModifiedFlag();
    AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, "b.bmp");
    AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, "c.bmp");
    struct ROW {
        QKeyCombination key;
        int nAnswer;  // to "Save changes to ...?"; 0 when none is expected
        const char* pszActive;
        std::size_t nDocs;
    };
    const ROW rows[] = {
        {Qt::CTRL | Qt::Key_F6, 0, "t.vqt", 3},
        {Qt::CTRL | Qt::Key_F6, 0, "b.bmp", 3},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_F6, 0, "t.vqt", 3},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_F6, 0, "c.bmp", 3},
        {Qt::CTRL | Qt::Key_F6, 0, "t.vqt", 3},
        {Qt::CTRL | Qt::Key_F4, IDCANCEL, "t.vqt", 3},
        {Qt::CTRL | Qt::Key_W, IDNO, "c.bmp", 2},
        {Qt::CTRL | Qt::Key_W, 0, "b.bmp", 1},
        {Qt::CTRL | Qt::Key_F4, 0, "", 0},
    };
    for (const ROW& row : rows) {
        const std::string strCase = QKeySequence(row.key).toString().toStdString();
        m_script.m_messages.clear();
        if (row.nAnswer) m_script.m_messageAnswers.push_back(row.nAnswer);
        Key(row.key);
        EXPECT_EQ(m_script.m_messages.size(), row.nAnswer ? 1u : 0u) << strCase;
        EXPECT_EQ(ActiveTitle(), row.pszActive) << strCase;
        EXPECT_EQ(Docs().size(), row.nDocs) << strCase;
    }
}

TEST_F(ShellWindowMenuTest, ClosingAWindowBringsBackTheOneActiveBeforeIt) {
    for (const char* pszTitle : {"a", "b", "c", "d"}) {
        AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, pszTitle);
    }
    // Visit b, then a: closing a goes back to b, closing b to d (active
    // before the visits), neither to the bottom of the stack nor to the next in line.
    Command(ID_WINDOW_FIRST + 1);
    Command(ID_WINDOW_FIRST);
    Command(ID_WINDOW_CLOSE);
    EXPECT_EQ(ActiveTitle(), "b");
    Command(ID_WINDOW_CLOSE);
    EXPECT_EQ(ActiveTitle(), "d");
    Command(ID_WINDOW_CLOSE);
    EXPECT_EQ(ActiveTitle(), "c");
}

// Every item of every menu can be reached by its letter, and no two items
// of one menu share a letter.
TEST_F(ShellWindowMenuTest, EveryMenuItemHasItsOwnMnemonic) {
    AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, "a");
    Main()->UpdateRecentFileMenu();
    for (UINT nMenu : {IDR_MAINFRAME, IDR_TEXTURETYPE}) {
        std::set<QKeySequence> bar;
        for (QMenu* pPopup : Main()->GetMenus(nMenu)) {
            const std::string strPopup = pPopup->title().toStdString();
            EXPECT_TRUE(bar.insert(QKeySequence::mnemonic(pPopup->title())).second) << strPopup;
            std::set<QKeySequence> letters;
            for (QAction* pAction : pPopup->actions()) {
                // Separators, entries not in use, and "Recent File" standing
                // grayed for an empty list.
                if (pAction->isSeparator() || !pAction->isVisible() ||
                    pAction->text() == "Recent File") {
                    continue;
                }
                const QKeySequence letter = QKeySequence::mnemonic(pAction->text());
                EXPECT_FALSE(letter.isEmpty()) << strPopup << " " << pAction->text().toStdString();
                EXPECT_TRUE(letters.insert(letter).second)
                    << strPopup << " " << pAction->text().toStdString();
            }
        }
    }
}

// The keys of the accelerator table each name one command, and none is
// also claimed by a document window (Qt would then run neither).
TEST_F(ShellWindowMenuTest, EachKeyRunsOneCommand) {
    AddPictureDoc(PF_RGB565, 16, 16, DOC_BITMAP, "a");
    std::size_t nAccels = 0;
    ASSERT_NE(GetAcceleratorTable(IDR_MAINFRAME, &nAccels), nullptr);
    std::set<QKeySequence> keys;
    for (QAction* pAction : Main()->actions()) {
        for (const QKeySequence& key : pAction->shortcuts()) {
            EXPECT_TRUE(keys.insert(key).second) << key.toString().toStdString();
        }
    }
    for (QAction* pAction : Main()->MDIGetActive()->findChildren<QAction*>()) {
        for (const QKeySequence& key : pAction->shortcuts()) {
            EXPECT_EQ(keys.count(key), 0u) << key.toString().toStdString();
        }
    }
    EXPECT_EQ(keys.size(), nAccels);
}
