/*
 * Lets the user name picture files for the levels below the full picture, then loads them into the
 * options a compression takes. AskLevelFiles runs the modal dialog and hands back pairs of level
 * number and path, without the levels left blank. ReadLevelFiles takes that list, opens each file
 * as a document and gives it to AddGivenLevel together with the source picture. Until that second
 * step a path is plain text, so a mistyped one is found only there.
 */
#include "shell/levelsdialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "compress/reduce.h"
#include "docops/operations.h"
#include "document/globals.h"
#include "files/pictures.h"
#include "platform/core/filedialog.h"
#include "platform/core/ui.h"
#include "platform/qt/frames.h"
#include "platform/qt/qtui.h"

namespace {

class CLevelsDialog : public QDialog {
public:
    CLevelsDialog(UINT nWidth, UINT nHeight, QWidget* pParent) : QDialog(pParent) {
        setWindowTitle("Mipmap Compress with Levels");
        setObjectName("levelsDialog");
        auto* pLayout = new QVBoxLayout(this);
        auto* pIntro = new QLabel(
            QString("The mip chain of this %1 x %2 picture. A level given a picture of the same "
                    "size is that picture; the levels below it are made from it.")
                .arg(nWidth)
                .arg(nHeight),
            this);
        pIntro->setWordWrap(true);
        pLayout->addWidget(pIntro);
        auto* pGrid = new QGridLayout;
        pLayout->addLayout(pGrid);
        // Level 0 is the picture itself, so the rows start at level 1 and level k sits in grid row
        // k - 1. A chain of one level leaves the grid empty.
        const int nLevels = ChainLevels(nWidth, nHeight);
        for (int k = 1; k < nLevels; ++k) {
            const UINT w = MipLevelSide(nWidth, k), h = MipLevelSide(nHeight, k);
            auto* pLabel = new QLabel(QString("Level %1: %2 x %3").arg(k).arg(w).arg(h), this);
            auto* pEdit = new QLineEdit(this);
            pEdit->setObjectName(QString("level%1").arg(k));
            pEdit->setPlaceholderText("made from the level above");
            pEdit->setMinimumWidth(pEdit->fontMetrics().horizontalAdvance('x') * 40);
            auto* pBrowse = new QPushButton("&Browse...", this);
            pBrowse->setObjectName(QString("browse%1").arg(k));
            // Buttons in a QDialog are auto-default otherwise, and Enter in a path field could
            // then open a Browse dialog instead of accepting.
            pBrowse->setAutoDefault(false);
            connect(pBrowse, &QPushButton::clicked, this, [pEdit] {
                CFileDialog dialog(TRUE, "*.png", nullptr, 0,
                                   "Pictures (*.bmp *.png)|*.bmp;*.png|Bitmaps (*.bmp)|*.bmp|"
                                   "PNG pictures (*.png)|*.png||",
                                   nullptr);
                if (dialog.DoModal() != IDOK) return;
                POSITION pos = dialog.GetStartPosition();
                pEdit->setText(QString::fromStdString(dialog.GetNextPathName(pos).str()));
            });
            pGrid->addWidget(pLabel, k - 1, 0);
            pGrid->addWidget(pEdit, k - 1, 1);
            pGrid->addWidget(pBrowse, k - 1, 2);
            // Borrowed pointers: the dialog is the parent of the edits and deletes them.
            m_edits.emplace_back(k, pEdit);
        }
        auto* pButtons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        pButtons->setObjectName("buttonBox");
        connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        pLayout->addWidget(pButtons);
    }
    LEVELFILES GetFiles() const {
        LEVELFILES files;
        // Spaces around a path do not count. With rows 1 to 3 and only row 2 filled in, the result
        // is the single pair of 2 and its path; the order is that of the levels.
        for (const auto& [k, pEdit] : m_edits) {
            const QString strPath = pEdit->text().trimmed();
            if (!strPath.isEmpty()) files.emplace_back(k, strPath.toStdString());
        }
        return files;
    }

private:
    std::vector<std::pair<int, QLineEdit*>> m_edits;
};

}  // namespace

bool AskLevelFiles(UINT nWidth, UINT nHeight, LEVELFILES* pFiles) {
    CLevelsDialog dialog(nWidth, nHeight, AfxGetMainWnd());
    // On Cancel *pFiles is left untouched.
    if (ExecModal(dialog) != QDialog::Accepted) return false;
    *pFiles = dialog.GetFiles();
    return true;
}

bool ReadLevelFiles(const LEVELFILES& files, const CPelmorDoc& source, CHAINOPTIONS* pChain) {
    for (const auto& [nLevel, strFile] : files) {
        const FILETYPE nType = PictureTypeOfFile(strFile.c_str());
        // A texture file is refused just like a file of no known kind, with the same message.
        if (nType == FILETYPE_NONE || nType == FILETYPE_VQT) {
            AfxMessageBox(GivenLevelKindMessage(nLevel, strFile.c_str()).c_str());
            return false;
        }
        CPelmorDoc level;
        // Any sides, so that a wrong one is told as the level's.
        if (!OpenPictureDocument(level, strFile.c_str(), nType, nullptr, true)) return false;
        std::string strError;
        // Levels added before a failure stay in *pChain, so a caller that gets false must drop the
        // chain, as OnMipmapCompressLevels does.
        if (!AddGivenLevel(pChain, nLevel, strFile.c_str(), level, source, &strError)) {
            AfxMessageBox(strError.c_str());
            return false;
        }
    }
    return true;
}
