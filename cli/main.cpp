// pelmor-convert: compresses BMP and PNG pictures into .vqt textures and
// decodes textures back into pictures, from the command line (--help for the
// options).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <new>

#include "cli/convert.h"
#include "cli/jobserver.h"
#include "cli/options.h"
#include "cli/signals.h"
#include "platform/core/process.h"
#include "version.h"

int main(int argc, char** argv) {
    PrepareProcess();
    // Before anything is opened: the descriptors make may have passed are
    // still make's. Static, as the thread that waits for stop signals may
    // reach it until the process is gone.
    static CJobServer jobServer(std::getenv("MAKEFLAGS"), std::getenv("MAKELEVEL"));
    CONVERTOPTIONS options;
    std::string strError;
    if (!ParseConvertOptions(argc, argv, &options, &strError)) {
        std::cerr << "pelmor-convert: " << strError << "\n"
                  << "Try 'pelmor-convert --help' for more information.\n";
        return 2;
    }
    if (options.bHelp) {
        std::cout << GetConvertUsage();
        return 0;
    }
    if (options.bVersion) {
        std::cout << "pelmor-convert " PELMOR_VERSION "\n";
        return 0;
    }
    if (::isatty(STDERR_FILENO)) {
        winsize size = {};
        const bool bSized = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
        options.nProgressColumns = bSized ? size.ws_col : 80;
    }
    options.pJobServer = &jobServer;
    HandleStopSignals(&jobServer);
    int nStatus = 1;
    try {
        nStatus = RunConvert(options, std::cout, std::cerr);
    } catch (const std::bad_alloc&) {
        // Before or after the files, where no file can take the blame.
        std::cerr << "pelmor-convert: not enough memory\n";
    }
    return GetStopSignal() ? 128 + GetStopSignal() : nStatus;
}
