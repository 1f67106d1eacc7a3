#include "cli/options.h"

#include <cstring>
#include <string_view>

#include "vq/refine.h"

namespace {

constexpr int MAX_JOBS = 256;

const char s_szUsage[] =
    "Usage: pelmor-convert [options] FILE...\n"
    "  a .bmp is compressed to a texture; a .vqt is decoded to a BMP\n"
    "  -o, --output PATH      output file (one input) or folder (several)\n"
    "                         default: beside the input, last three characters\n"
    "                         replaced by \"vqt\" (or \"bmp\" when decoding)\n"
    "  -m, --mipmap           the whole mip chain (Mipmap Compress)\n"
    "      --quality default|best|max\n"
    "                         best refines the codebook: a better picture in the\n"
    "                         same texture format, slower; max tries harder\n"
    "                         still, slower again (default: default)\n"
    "  -f, --format 565|1555  how 16-bit bitmaps are read (default 565)\n"
    "  -d, --depth 16|24      depth of BMPs written (default 24)\n"
    "  -t, --to vqt|bmp       what to write (default: vqt for .bmp, bmp for .vqt;\n"
    "                         --to bmp on a .bmp writes the decoded texture)\n"
    "  -j, --jobs N           files converted at once (default: cores)\n"
    "  -q, --quiet            print nothing but errors\n"
    "      --stats            print PSNR, size and time of each file\n"
    "  -h, --help             show this text\n"
    "      --version          show the version\n"
    "Exit status: 0 all converted, 1 some failed, 2 usage error.\n";

enum {
    OPT_OUTPUT,
    OPT_MIPMAP,
    OPT_QUALITY,
    OPT_FORMAT,
    OPT_DEPTH,
    OPT_TO,
    OPT_JOBS,
    OPT_QUIET,
    OPT_STATS,
    OPT_HELP,
    OPT_VERSION,
};

struct OPTIONSPEC {
    int nId;
    char chShort;  // 0: long form only
    const char* pszLong;
    bool bTakesValue;
};

const OPTIONSPEC s_options[] = {
    {OPT_OUTPUT, 'o', "output", true},  {OPT_MIPMAP, 'm', "mipmap", false},
    {OPT_FORMAT, 'f', "format", true},  {OPT_DEPTH, 'd', "depth", true},
    {OPT_TO, 't', "to", true},          {OPT_JOBS, 'j', "jobs", true},
    {OPT_QUIET, 'q', "quiet", false},   {OPT_STATS, 0, "stats", false},
    {OPT_QUALITY, 0, "quality", true},  {OPT_HELP, 'h', "help", false},
    {OPT_VERSION, 0, "version", false},
};

const OPTIONSPEC* FindShort(char ch) {
    for (const OPTIONSPEC& o : s_options) {
        if (o.chShort && o.chShort == ch) return &o;
    }
    return nullptr;
}

const OPTIONSPEC* FindLong(std::string_view name) {
    for (const OPTIONSPEC& o : s_options) {
        if (name == o.pszLong) return &o;
    }
    return nullptr;
}

// Plain decimal digits only: "+2", "2x" and "" are refused.
bool ParseCount(std::string_view s, int* pn) {
    if (s.empty() || s.size() > 4) return false;
    int n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    *pn = n;
    return true;
}

bool ApplyOption(const OPTIONSPEC& o, const std::string& strValue, CONVERTOPTIONS* p,
                 std::string* pstrError) {
    const std::string strName = std::string("--") + o.pszLong;
    auto bad = [&](const char* pszExpected) {
        *pstrError =
            "invalid value '" + strValue + "' for " + strName + " (expected " + pszExpected + ")";
        return false;
    };
    switch (o.nId) {
        case OPT_OUTPUT:
            if (strValue.empty()) return bad("a path");
            p->strOutput = strValue;
            return true;
        case OPT_MIPMAP:
            p->bMipmap = TRUE;
            return true;
        case OPT_QUALITY:
            if (strValue == "default") {
                p->nQuality = VQ_QUALITY_DEFAULT;
            } else if (strValue == "best") {
                p->nQuality = VQ_QUALITY_BEST;
            } else if (strValue == "max") {
                p->nQuality = VQ_QUALITY_MAX;
            } else {
                return bad("default, best or max");
            }
            return true;
        case OPT_FORMAT:
            if (strValue == "565") {
                p->nBitmapType = 1;
            } else if (strValue == "1555") {
                p->nBitmapType = 0;
            } else {
                return bad("565 or 1555");
            }
            return true;
        case OPT_DEPTH:
            if (strValue == "16") {
                p->bSave24Bit = FALSE;
            } else if (strValue == "24") {
                p->bSave24Bit = TRUE;
            } else {
                return bad("16 or 24");
            }
            return true;
        case OPT_TO:
            if (strValue == "vqt") {
                p->nTarget = TARGET_VQT;
            } else if (strValue == "bmp") {
                p->nTarget = TARGET_BMP;
            } else {
                return bad("vqt or bmp");
            }
            return true;
        case OPT_JOBS: {
            int n = 0;
            if (!ParseCount(strValue, &n) || n < 1 || n > MAX_JOBS) {
                return bad("a number from 1 to 256");
            }
            p->nJobs = n;
            return true;
        }
        case OPT_QUIET:
            p->bQuiet = TRUE;
            return true;
        case OPT_STATS:
            p->bStats = TRUE;
            return true;
        case OPT_HELP:
            p->bHelp = TRUE;
            return true;
        case OPT_VERSION:
            p->bVersion = TRUE;
            return true;
    }
    return false;
}

}  // namespace

const char* GetConvertUsage() {
    return s_szUsage;
}

BOOL ParseConvertOptions(int argc, const char* const* argv, CONVERTOPTIONS* pOptions,
                         std::string* pstrError) {
    CONVERTOPTIONS& opt = *pOptions;
    opt = CONVERTOPTIONS();
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (bOptionsEnded || strArg.size() < 2 || strArg[0] != '-') {
            opt.inputs.push_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bOptionsEnded = true;
            continue;
        }
        if (strArg[1] == '-') {
            // --name, --name=value or --name value
            const size_t nEq = strArg.find('=');
            const std::string strName = strArg.substr(2, nEq == std::string::npos ? nEq : nEq - 2);
            const OPTIONSPEC* pSpec = FindLong(strName);
            if (!pSpec) {
                *pstrError = "unknown option '--" + strName + "'";
                return FALSE;
            }
            std::string strValue;
            if (nEq != std::string::npos) {
                if (!pSpec->bTakesValue) {
                    *pstrError = "option '--" + strName + "' takes no value";
                    return FALSE;
                }
                strValue = strArg.substr(nEq + 1);
            } else if (pSpec->bTakesValue) {
                if (i + 1 >= argc) {
                    *pstrError = "option '--" + strName + "' needs a value";
                    return FALSE;
                }
                strValue = argv[++i];
            }
            if (!ApplyOption(*pSpec, strValue, pOptions, pstrError)) return FALSE;
            continue;
        }
        // -abc: flags bundled; a letter that takes a value takes the rest of
        // the word, or the next word.
        for (size_t k = 1; k < strArg.size(); ++k) {
            const OPTIONSPEC* pSpec = FindShort(strArg[k]);
            if (!pSpec) {
                *pstrError = std::string("unknown option '-") + strArg[k] + "'";
                return FALSE;
            }
            std::string strValue;
            if (pSpec->bTakesValue) {
                if (k + 1 < strArg.size()) {
                    strValue = strArg.substr(k + 1);
                } else if (i + 1 < argc) {
                    strValue = argv[++i];
                } else {
                    *pstrError = std::string("option '-") + strArg[k] + "' needs a value";
                    return FALSE;
                }
                k = strArg.size();
            }
            if (!ApplyOption(*pSpec, strValue, pOptions, pstrError)) return FALSE;
        }
    }
    if (opt.bHelp || opt.bVersion) return TRUE;
    if (opt.bQuiet && opt.bStats) {
        *pstrError = "--quiet and --stats cannot be used together";
        return FALSE;
    }
    if (opt.inputs.empty()) {
        *pstrError = "no input files";
        return FALSE;
    }
    return TRUE;
}
