// Pelmor's entry point: the Qt application, then the framework's start-up
// (InitInstance) and message loop.
#include <QApplication>

#include "platform/core/process.h"
#include "shell/pelmorapp.h"

int main(int argc, char** argv) {
    PrepareProcess();
    // Qt's own file dialogs everywhere: no desktop theme swaps in another.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication qtApp(argc, argv);
    // Lets the desktop match the window to pelmor.desktop and its icon.
    QGuiApplication::setDesktopFileName("pelmor");
    CPelmorApp theApp;
    if (!theApp.InitInstance()) return 1;
    return theApp.Run();
}
