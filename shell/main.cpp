// Pelmor's entry point: the Qt application, then the framework's start-up
// (InitInstance) and message loop.
#include <QApplication>

#include "shell/pelmorapp.h"

int main(int argc, char** argv) {
    // Qt's own file dialogs everywhere: no desktop theme swaps in another.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    CPelmorApp theApp;
    if (!theApp.InitInstance()) return 1;
    return theApp.Run();
}
