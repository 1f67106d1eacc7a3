// Files dropped on the main frame. Only the frame accepts drops, so a drop
// anywhere inside it (the client area, a document window and its view, a
// bar) comes here: Qt hands a drag to the nearest window up from the point
// that accepts drops.
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/qt/frames.h"
#include "platform/qt/winapp.h"

namespace {

// The local files a drag carries; none when anything else comes with them
// (text, a remote address), so such a drop is refused whole.
std::vector<CString> DroppedFiles(const QMimeData* pData) {
    std::vector<CString> paths;
    if (!pData || !pData->hasUrls()) return paths;
    for (const QUrl& url : pData->urls()) {
        CString strPath = LocalFileOfUrl(url);
        if (strPath.IsEmpty()) return {};
        paths.push_back(std::move(strPath));
    }
    return paths;
}

class CDropTarget : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override {
        switch (pEvent->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* pDrag = static_cast<QDragMoveEvent*>(pEvent);
                if (DroppedFiles(pDrag->mimeData()).empty()) {
                    pDrag->ignore();
                } else {
                    pDrag->setDropAction(Qt::CopyAction);
                    pDrag->accept();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* pDrop = static_cast<QDropEvent*>(pEvent);
                const std::vector<CString> paths = DroppedFiles(pDrop->mimeData());
                if (paths.empty()) {
                    pDrop->ignore();
                    return true;
                }
                pDrop->setDropAction(Qt::CopyAction);
                pDrop->accept();
                // The files were put here to be looked at.
                static_cast<QWidget*>(pObject)->activateWindow();
                if (CWinApp* pApp = AfxGetApp()) pApp->OpenDocumentFilesLater(paths);
                return true;
            }
            default:
                return QObject::eventFilter(pObject, pEvent);
        }
    }
};

}  // namespace

void CMDIFrameWnd::DragAcceptFiles(BOOL bAccept) {
    setAcceptDrops(bAccept);
    if (bAccept && !m_pDropTarget) {
        m_pDropTarget = new CDropTarget(this);
        installEventFilter(m_pDropTarget);
    }
}
