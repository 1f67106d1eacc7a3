#pragma once
// The command line of pelmor-convert: options and file names into a
// CONVERTOPTIONS record. Nothing is checked against the file system here;
// a bad option or value, or no file at all, is a usage error with a message.

#include <string>
#include <utility>
#include <vector>

#include "compress/resample.h"
#include "platform/core/afx.h"
#include "vq/levels.h"

enum {
    TARGET_DEFAULT = 0,  // a texture for a .bmp or .png, a bitmap for a .vqt
    TARGET_VQT = 1,
    TARGET_BMP = 2,
    TARGET_PNG = 3,
};

// What -o names for standard output, and an input for standard input.
constexpr char STANDARD_STREAM[] = "-";

class CJobServer;

struct CONVERTOPTIONS {
    std::vector<std::string> inputs;  // in the order given; "-" is standard input
    // Empty: each output beside its input; "-": standard output.
    std::string strOutput;
    bool bMipmap = false;
    // VQ_QUALITY_DEFAULT, VQ_QUALITY_BEST (1) or VQ_QUALITY_MAX (2).
    UINT nQuality = 0;
    // The "Open Bitmap As" answer: 0 RGB 1555, 1 RGB 565, -1 what the dialog
    // offers (the file's masks, else RGB 565).
    int nBitmapType = -1;
    bool bSave24Bit = true;  // the "Save As" depth of bitmaps written
    // How a picture of other sides than a texture's is resized; none: refused.
    RESIZECHOICE resize;
    // How the levels below the picture are made (compress/resample.h), and
    // whether the texture tiles, so that filters wrap around its edges.
    int nMipFilter = MIPFILTER_BOX;
    bool bWrap = false;
    // How the levels of the chain share the codebook: what each weighs, and
    // how many of the smallest are exact.
    VQLEVELOPTIONS sharing;
    // Hand-made mip levels: level number and file, in the order given.
    std::vector<std::pair<int, std::string>> levels;
    int nTarget = TARGET_DEFAULT;
    int nJobs = 0;            // 0: one per core
    int nThreads = 0;         // the cores one file may use; 0: every core
    bool bForce = false;      // replace pictures named by default
    bool bRecursive = false;  // folders among the inputs are walked
    bool bQuiet = false;
    bool bStats = false;
    bool bJson = false;  // one JSON object a line for each file
    bool bInfo = false;  // the inputs are textures to describe, not convert
    // Not an option: the width of the terminal standard error is, 0 when it
    // is none. A batch on a terminal shows its progress on one line.
    int nProgressColumns = 0;
    // Not an option: the build's jobserver the process was given, if any.
    CJobServer* pJobServer = nullptr;
    bool bHelp = false;
    bool bVersion = false;
};

// false on a usage error, with its text in *pstrError. With --help or
// --version no file is needed.
bool ParseConvertOptions(int argc, const char* const* argv, CONVERTOPTIONS* pOptions,
                         std::string* pstrError);

// The --help text.
const char* GetConvertUsage();
