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
    // The names as the system gave them, once Qt has taken its own options:
    // Qt's list has them decoded, and a name that is not UTF-8 would lose
    // its bytes.
    theApp.m_args.assign(argv + 1, argv + argc);
    if (!theApp.InitInstance()) return 1;
    return theApp.Run();
}
