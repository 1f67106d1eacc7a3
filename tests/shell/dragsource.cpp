// A drag source for the desktop test: a small window that, pressed with the
// mouse, drags the files named on its command line as a file manager does
// (a list of file: addresses) and exits a little after the drop, 0 when
// the target took the files.
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

namespace {

class CDragSource : public QLabel {
public:
    explicit CDragSource(QList<QUrl> urls) : QLabel("drag me"), m_urls(std::move(urls)) {
        setWindowTitle("pelmor-drag-source");
        setAlignment(Qt::AlignCenter);
        resize(160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent* pEvent) override {
        if (pEvent->button() != Qt::LeftButton) return;
        auto* pDrag = new QDrag(this);
        auto* pData = new QMimeData;
        pData->setUrls(m_urls);
        pDrag->setMimeData(pData);
        const Qt::DropAction action = pDrag->exec(Qt::CopyAction);
        // The target asks for the files after the drop: stay to answer.
        QTimer::singleShot(2000,
                           [action] { QCoreApplication::exit(action == Qt::CopyAction ? 0 : 1); });
    }

private:
    QList<QUrl> m_urls;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    // As file managers give them: the name's bytes escaped, UTF-8 or not.
    for (int i = 1; i < argc; ++i)
        urls << QUrl(QString::fromLatin1("file://" + QByteArray(argv[i]).toPercentEncoding("/")));
    CDragSource source(urls);
    source.move(0, 0);
    source.show();
    return app.exec();
}
