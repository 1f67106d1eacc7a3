#include "shell/bitmappreview.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QToolButton>

#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "platform/qt/qtui.h"
#include "platform/qt/view.h"
#include "resources/resource.h"

namespace {

// The longest side of a preview, in logical pixels.
constexpr int PREVIEW_SIDE = 96;

// The picture of the file as the reader makes it with nBitmapType chosen
// (0 "RGB 1555", 1 "RGB 565"), top-down; null when it cannot be read.
QImage ReadAs(const std::string& strPath, int nBitmapType) {
    READCHOICES choices;
    choices.nForm16 = nBitmapType == 0 ? BITMAPFORM_1555 : BITMAPFORM_565;
    // Read as the application opens it: any sides, which a resize fits later.
    choices.bAnySides = true;
    CPelmorDoc doc;
    const READRESULT result = ReadDocumentFile(doc, strPath.c_str(), choices);
    if (!result.Ok() || !doc.GetBits()) return QImage();
    return DibImage(doc.GetBits(), doc.GetBitmapInfo())
        .mirrored(false, true)
        .convertToFormat(QImage::Format_RGB32);
}

// Small pictures grow by whole pixels, large ones shrink smoothly.
QPixmap Preview(const QImage& picture, qreal dRatio) {
    const int nSide = qRound(PREVIEW_SIDE * dRatio);
    const int nLonger = std::max(picture.width(), picture.height());
    QImage scaled;
    if (nLonger <= nSide) {
        const int nTimes = std::max(1, nSide / nLonger);
        scaled =
            picture.scaled(picture.size() * nTimes, Qt::KeepAspectRatio, Qt::FastTransformation);
    } else {
        scaled = picture.scaled(nSide, nSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(scaled);
    pixmap.setDevicePixelRatio(dRatio);
    return pixmap;
}

}  // namespace

void AddBitmapPreview(CTemplateDialog& dialog, const std::string& strPath) {
    struct CHOICE {
        int nRadio;  // the control
        int nBitmapType;
        const char* pszName;
    };
    // As the radio buttons stand, top to bottom.
    const CHOICE choices[] = {{IDC_RADIO2, 1, "RGB 565"}, {IDC_RADIO1, 0, "RGB 1555"}};
    auto* pRow = new QWidget(&dialog);
    pRow->setObjectName("preview");
    auto* pLayout = new QHBoxLayout(pRow);
    pLayout->setContentsMargins(0, 0, 0, 0);
    auto* pGroup = new QButtonGroup(pRow);
    const qreal dRatio = dialog.devicePixelRatio();
    for (const CHOICE& choice : choices) {
        const QImage picture = ReadAs(strPath, choice.nBitmapType);
        QRadioButton* pRadio = dialog.GetRadio(choice.nRadio);
        if (picture.isNull() || !pRadio) {
            delete pRow;
            return;
        }
        auto* pButton = new QToolButton(pRow);
        pButton->setObjectName(QString("preview%1").arg(choice.nRadio));
        const QPixmap pixmap = Preview(picture, dRatio);
        pButton->setIcon(QIcon(pixmap));
        pButton->setIconSize(pixmap.deviceIndependentSize().toSize());
        pButton->setText(choice.pszName);
        pButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        pButton->setCheckable(true);
        pButton->setChecked(pRadio->isChecked());
        pGroup->addButton(pButton);
        QObject::connect(pButton, &QToolButton::clicked, pRadio,
                         [pRadio] { pRadio->setChecked(true); });
        QObject::connect(pRadio, &QRadioButton::toggled, pButton, [pButton](bool bOn) {
            if (bOn) pButton->setChecked(true);
        });
        pLayout->addWidget(pButton);
    }
    pLayout->addStretch(1);
    dialog.AddBelow(pRow);
}
