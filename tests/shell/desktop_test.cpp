// Files reach the application from the desktop as Open takes them: named on
// the command line (a file manager's "Open with", a double-click) or
// dropped on the main window.
#include <QDropEvent>
#include <QMdiArea>
#include <QMimeData>
#include <QToolBar>
#include <QUrl>
#include <sstream>

#include "cli/convert.h"
#include "cli/options.h"
#include "shelltest.h"

namespace {

std::vector<std::string> Titles(const std::vector<CPelmorDoc*>& docs) {
    std::vector<std::string> titles;
    for (CPelmorDoc* pDoc : docs) titles.push_back(pDoc->GetTitle().str());
    return titles;
}

class ShellDesktopTest : public ShellTest {
protected:
    // A texture file made by the converter from a bitmap.
    std::string WriteTexture(const std::string& strName) {
        CONVERTOPTIONS options;
        options.inputs = {WriteBitmap(strName + ".bmp", 8, 8)};
        options.strOutput = m_dir.File(strName + ".vqt");
        options.nJobs = 1;
        options.bQuiet = true;
        std::ostringstream out, err;
        EXPECT_EQ(RunConvert(options, out, err), 0) << err.str();
        return options.strOutput;
    }
    // Drops pData at pos of the main window as Qt delivers a drop: to the
    // nearest widget up from the point that accepts drops. TRUE when it was
    // accepted.
    bool Drop(QPoint pos, const QMimeData& data) {
        QWidget* pTarget = Main()->childAt(pos);
        if (!pTarget) pTarget = Main();
        while (pTarget && !pTarget->acceptDrops()) pTarget = pTarget->parentWidget();
        EXPECT_EQ(pTarget, Main()) << "a window inside the frame takes drops of its own";
        if (!pTarget) return false;
        const QPoint local = pTarget->mapFrom(Main(), pos);
        QDragEnterEvent enter(local, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(local, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pTarget, &drop);
        Flush();
        return drop.isAccepted();
    }
    // The file: address of strPath as a file manager gives it: every byte
    // past ASCII escaped, UTF-8 or not.
    static QUrl FileUrl(const std::string& strPath) {
        return QUrl(QString::fromLatin1("file://" +
                                        QByteArray::fromStdString(strPath).toPercentEncoding("/")));
    }
    static void SetFiles(QMimeData& data, const std::vector<std::string>& paths) {
        QList<QUrl> urls;
        for (const std::string& strPath : paths) {
            urls << QUrl::fromLocalFile(QString::fromStdString(strPath));
        }
        data.setUrls(urls);
    }
};

}  // namespace

TEST_F(ShellDesktopTest, CommandLineOpensEachFileAsOpenDoes) {
    const std::string a = WriteBitmap("a.bmp", 8, 8), b = WriteTexture("b");
    const std::string a16 = WriteBitmap("a16.bmp", 8, 8, 16);
    const std::string dash = WriteBitmap("-dash.bmp", 8, 8);
    WriteBitmap("a b.bmp", 8, 8);
    // A name that is not UTF-8 opens by its bytes, as a path or an address.
    const std::string bad = WriteBitmap("bad\xff.bmp", 8, 8);
    struct ROW {
        std::vector<std::string> args;
        std::vector<std::string> titles;  // of the documents, in the order opened
        std::size_t nMessages;
        std::vector<UINT> dialogs;
    };
    const ROW rows[] = {
        {{}, {}, 0, {}},
        {{"--print"}, {}, 0, {}},
        {{a, b}, {"a.bmp", "b.vqt"}, 0, {}},
        {{"-p", a16}, {"a16.bmp"}, 0, {IDD_BITMAPTYPE}},
        {{a, m_dir.File("./a.bmp")}, {"a.bmp"}, 0, {}},
        {{QUrl::fromLocalFile(QString::fromStdString(m_dir.File("a b.bmp")))
              .toString()
              .toStdString()},
         {"a b.bmp"},
         0,
         {}},
        {{m_dir.File("missing.bmp"), m_dir.File("notes.txt"), "--", dash}, {"-dash.bmp"}, 2, {}},
        {{bad}, {"bad\xff.bmp"}, 0, {}},
        {{FileUrl(bad).toString(QUrl::FullyEncoded).toStdString()}, {"bad\xff.bmp"}, 0, {}},
        {{"file://" + bad}, {"bad\xff.bmp"}, 0, {}},
    };
    for (const ROW& row : rows) {
        const std::string strCase = row.args.empty() ? "none" : row.args.back();
        Start(row.args);
        EXPECT_EQ(Titles(Docs()), row.titles) << strCase;
        EXPECT_EQ(m_script.m_messages.size(), row.nMessages) << strCase;
        EXPECT_EQ(m_script.m_dialogsShown, row.dialogs) << strCase;
        if (row.titles.empty()) {
            EXPECT_EQ(Main()->windowTitle().toStdString(), "Pelmor") << strCase;
            EXPECT_EQ(Main()->GetCurrentMenuId(), static_cast<UINT>(IDR_MAINFRAME)) << strCase;
        } else {
            // The last one named is active, and the first in the recent-file list.
            EXPECT_EQ(ActiveDoc()->GetTitle().str(), row.titles.back()) << strCase;
            EXPECT_EQ(CDocument::GetFileTitle((*m_pApp->GetRecentFileList())[0]).str(),
                      row.titles.back())
                << strCase;
        }
        m_pApp.reset();
        Flush();
        m_script = CScriptedUi();
    }
}

TEST_F(ShellDesktopTest, DroppedFilesOpenWhereverTheyLandAndNothingElseDoes) {
    Start();
    Main()->show();
    Flush();
    const std::string a = WriteBitmap("a.bmp", 64, 64), b = WriteTexture("b");
    const std::string c = WriteBitmap("c.bmp", 8, 8);
    QMimeData files;
    SetFiles(files, {a});
    // On the empty client area.
    const QRect client(Main()->GetMdiArea()->mapTo(Main(), QPoint()), Main()->GetMdiArea()->size());
    ASSERT_TRUE(Drop(client.bottomRight() - QPoint(5, 5), files));
    EXPECT_EQ(Titles(Docs()), (std::vector<std::string>{"a.bmp"}));
    // On the picture of a document window: both files, the open one brought forward.
    QWidget* pView = Main()->MDIGetActive()->widget();
    SetFiles(files, {b, a});
    ASSERT_TRUE(Drop(pView->mapTo(Main(), pView->rect().center()), files));
    EXPECT_EQ(Titles(Docs()), (std::vector<std::string>{"a.bmp", "b.vqt"}));
    EXPECT_EQ(ActiveDoc()->GetTitle().str(), "a.bmp");
    // On the toolbar, part of the frame.
    auto* pToolBar = Main()->findChild<QToolBar*>();
    ASSERT_NE(pToolBar, nullptr);
    SetFiles(files, {c});
    ASSERT_TRUE(Drop(pToolBar->mapTo(Main(), pToolBar->rect().center()), files));
    EXPECT_EQ(Titles(Docs()), (std::vector<std::string>{"a.bmp", "b.vqt", "c.bmp"}));
    // A name that is not UTF-8, by its bytes.
    const std::string bad = WriteBitmap("bad\xfe.bmp", 8, 8);
    files.setUrls({FileUrl(bad)});
    ASSERT_TRUE(Drop(client.bottomRight() - QPoint(5, 5), files));
    EXPECT_EQ(Titles(Docs()), (std::vector<std::string>{"a.bmp", "b.vqt", "c.bmp", "bad\xfe.bmp"}));
    EXPECT_TRUE(m_script.m_messages.empty());

    // Text, a remote file, or local files mixed with anything else: refused whole.
    QMimeData text;
    text.setText(QString::fromStdString(c));
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/d.bmp")});
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QString::fromStdString(c)), QUrl("sftp://host/e.bmp")});
    for (const QMimeData* pData : {&text, &remote, &mixed}) {
        EXPECT_FALSE(Drop(client.bottomRight() - QPoint(5, 5), *pData));
    }
    EXPECT_EQ(Docs().size(), 4u);
    EXPECT_TRUE(m_script.m_messages.empty());
}
