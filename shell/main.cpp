// Placeholder: the application lands here.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("Pelmor");
    w.show();
    return app.exec();
}
