/*
 * Turns the argument words of pelmor-convert into a filled CONVERTOPTIONS, or into one line saying
 * what is wrong with them. ParseConvertOptions lets getopt_long split the words and hands what it
 * returns to ApplyOption, which checks a value and stores it in the record. Rules that join
 * several options are tested after the loop, once the whole line has been read. The table
 * s_options serves both getopt_long and the error messages, which look names up in it through
 * FindOption. getopt_long keeps its place in global variables, so two parses must not run at once.
 */
#include "cli/options.h"

#include <getopt.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "vq/refine.h"

namespace {

// The upper bound for both --jobs and --threads. The error messages and the usage text spell out
// 256 themselves, so a new bound has to be written there too.
constexpr int MAX_JOBS = 256;

// Plain text, not built from the tables or limits of the code: a new option, keyword or range has
// to be added here by hand.
const char s_szUsage[] =
    "Usage: pelmor-convert [options] FILE...\n"
    "       pelmor-convert --info [--json] FILE.vqt...\n"
    "  a picture (BMP, PNG, JPEG, WebP, GIF, TGA) is compressed to a texture; a\n"
    "  .vqt is decoded to a BMP; each file is told by its first bytes, else by\n"
    "  its name; - reads standard input\n"
    "  -o, --output PATH      output file (one input) or folder (several, or -r);\n"
    "                         - writes standard output (then every message goes\n"
    "                         to standard error); a name ending in vqt, bmp or\n"
    "                         png says what to write. Default: beside the input,\n"
    "                         its ending replaced by \"vqt\" (or \"bmp\", \"png\"\n"
    "                         when decoding); standard output for -\n"
    "  -r, --recursive        folders among the inputs: every picture below\n"
    "                         (every .vqt with -t bmp or png); with -o DIR the\n"
    "                         outputs mirror the folders under DIR\n"
    "  -m, --mipmap           the whole mip chain (Mipmap Compress)\n"
    "      --mip-filter box|linear|cubic|kaiser\n"
    "                         how each level of the chain is made: box, the mean\n"
    "                         of 2x2 stored values (the default); linear, the\n"
    "                         mean in linear light of what a texel covers of the\n"
    "                         picture; cubic, a sharper windowed cubic in linear\n"
    "                         light; kaiser, a Kaiser-windowed sinc in linear\n"
    "                         light, sharper still. With RGB 1555 the filters\n"
    "                         keep the share of opaque pixels\n"
    "      --wrap             the texture tiles: the filters wrap around its edges\n"
    "      --level K=FILE     with -m: level K (1 and up) is the picture FILE (.bmp\n"
    "                         or .png of exactly that level's size) instead of one\n"
    "                         made from the level above; the levels below are made\n"
    "                         from it; may be given for several levels\n"
    "      --level-weight pixels|equal|N\n"
    "                         with -m: what each level weighs in the codebook:\n"
    "                         pixels, each block the same, so level 0 decides\n"
    "                         most (the default); equal, every level as much as\n"
    "                         level 0; N, the N smallest levels so\n"
    "      --exact-levels N   with -m: the N smallest levels exact, each distinct\n"
    "                         block of theirs a codeword (2x2 one, 4x4 up to four,\n"
    "                         8x8 up to sixteen); refused when they do not fit\n"
    "      --quality default|best|max\n"
    "                         best refines the codebook: a better picture in the\n"
    "                         same texture format, slower; max tries harder\n"
    "                         still, slower again (default: default)\n"
    "  -f, --format auto|565|1555\n"
    "                         the form 16-bit bitmaps are read into (default\n"
    "                         auto: as the file's colour masks say; 1555 for a\n"
    "                         plain file, 565 for bit fields without masks)\n"
    "      --resize nearest|up|down|WxH\n"
    "                         resize a picture whose sides are not powers of two\n"
    "                         from 1 to 1024: each side to the nearest, next\n"
    "                         larger or next smaller power of two (at most 1024),\n"
    "                         or to W x H (powers of two); in linear light\n"
    "                         (default: such pictures are refused)\n"
    "  -d, --depth 16|24      depth of BMPs written (default 24)\n"
    "  -t, --to vqt|bmp|png   what to write (default: the -o name's kind, else vqt\n"
    "                         for a picture, bmp for .vqt; bmp or png for a\n"
    "                         picture writes its decoded texture); a -t the -o\n"
    "                         name contradicts is an error\n"
    "      --force            replace an existing BMP or PNG named by default, or\n"
    "                         a write-protected output; write standard output on\n"
    "                         a terminal\n"
    "  -j, --jobs N           files converted at once, each on one core (default:\n"
    "                         cores)\n"
    "      --threads N        cores one file may use, 1 to 256 (default: every\n"
    "                         core, at most 4); under make's jobserver extra\n"
    "                         threads and files wait for its tokens\n"
    "  -q, --quiet            print nothing but errors\n"
    "      --stats            print PSNR, size and time of each file\n"
    "      --json             print one JSON object a line for each file, in the\n"
    "                         order of the inputs\n"
    "      --info             describe textures: size, flags, levels, codewords\n"
    "                         used, bytes\n"
    "  -h, --help             show this text\n"
    "      --version          show the version\n"
    "Exit status: 0 all converted (or skipped), 1 some failed, 2 usage error,\n"
    "  128 + n when signal n stopped the run.\n";

// Long-only options get codes past every character.
enum {
    OPT_STATS = 256,
    OPT_QUALITY,
    OPT_VERSION,
    OPT_FORCE,
    OPT_THREADS,
    OPT_JSON,
    OPT_INFO,
    OPT_RESIZE,
    OPT_LEVEL,
    OPT_MIP_FILTER,
    OPT_WRAP,
    OPT_LEVEL_WEIGHT,
    OPT_EXACT_LEVELS,
};

// Every option needs an entry here, short ones included: the messages take the long name from the
// entry FindOption returns, and the parser uses that entry without a null test. The codes must
// differ from one another, as the search stops at the first match. The all-null entry ends the
// table for getopt_long and for FindOption.
const option s_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"mipmap", no_argument, nullptr, 'm'},
    {"format", required_argument, nullptr, 'f'},
    {"depth", required_argument, nullptr, 'd'},
    {"to", required_argument, nullptr, 't'},
    {"jobs", required_argument, nullptr, 'j'},
    {"threads", required_argument, nullptr, OPT_THREADS},
    {"recursive", no_argument, nullptr, 'r'},
    {"force", no_argument, nullptr, OPT_FORCE},
    {"json", no_argument, nullptr, OPT_JSON},
    {"info", no_argument, nullptr, OPT_INFO},
    {"quiet", no_argument, nullptr, 'q'},
    {"stats", no_argument, nullptr, OPT_STATS},
    {"quality", required_argument, nullptr, OPT_QUALITY},
    {"resize", required_argument, nullptr, OPT_RESIZE},
    {"level", required_argument, nullptr, OPT_LEVEL},
    {"mip-filter", required_argument, nullptr, OPT_MIP_FILTER},
    {"wrap", no_argument, nullptr, OPT_WRAP},
    {"level-weight", required_argument, nullptr, OPT_LEVEL_WEIGHT},
    {"exact-levels", required_argument, nullptr, OPT_EXACT_LEVELS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};
// '-': files come back in their place among the options; ':': a missing
// value is told apart from an unknown option.
constexpr char SHORT_OPTIONS[] = "-:o:mf:d:t:j:rqh";

// Gives null for a code the table lacks, which is how the parser tells an unknown short letter
// from a known option that was used wrongly.
const option* FindOption(int nCode) {
    for (const option* p = s_options; p->name; ++p) {
        if (p->val == nCode) return p;
    }
    return nullptr;
}

// The option as the user wrote it: "-o" or "--output".
std::string Spelling(const option& o, const char* pszArg) {
    // The codes from 256 up fit no character, but those options can only be written with two
    // dashes, so they are answered here and never reach the conversion to char below.
    if (pszArg && pszArg[0] == '-' && pszArg[1] == '-') return std::string("--") + o.name;
    return std::string("-") + char(o.val);
}

// Plain decimal digits only: "+2", "2x" and "" are refused.
bool ParseCount(std::string_view s, int* pn) {
    // Four digits keep the sum at 9999 or less, so it cannot overflow, and the callers' own limits
    // are all lower. Leading zeros count as digits: "0016" is 16, "00016" is refused. On failure
    // *pn keeps its old value.
    if (s.empty() || s.size() > 4) return false;
    int n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
    }
    *pn = n;
    return true;
}

// One keyword a value may be, and the number stored for it.
struct CHOICE {
    const char* pszName;
    int nValue;
};

// The value of the choice named strValue, if there is one.
bool Choose(const std::string& strValue, std::initializer_list<CHOICE> choices, int* pn) {
    // The match is exact, case included. Without a match *pn is left alone, so a caller may pass a
    // field of the record directly and keep its default.
    for (const CHOICE& c : choices) {
        if (strValue == c.pszName) {
            *pn = c.nValue;
            return true;
        }
    }
    return false;
}

// Stores one option in the record, or returns false with the reason in *pstrError. An option given
// again replaces its earlier value, so the last one wins; --level is the exception and adds to a
// list. Options that depend on one another are not compared here, since the other one may still
// follow on the command line.
bool ApplyOption(int nCode, const std::string& strValue, CONVERTOPTIONS* p,
                 std::string* pstrError) {
    const option* pOption = FindOption(nCode);
    // Returns false so that a case can refuse and leave in one statement. The message uses the
    // long name even when the short one was typed: "-j 0" gives "invalid value '0' for --jobs
    // (expected a number from 1 to 256)".
    auto bad = [&](const char* pszExpected) {
        *pstrError = "invalid value '" + strValue + "' for --" + pOption->name + " (expected " +
                     pszExpected + ")";
        return false;
    };
    int n = 0;
    switch (nCode) {
        case 'o':
            // An empty strOutput means that no -o was given, so "--output=" must not get through:
            // the outputs would go beside the inputs without a word.
            if (strValue.empty()) return bad("a path");
            p->strOutput = strValue;
            return true;
        case 'm':
            p->bMipmap = true;
            return true;
        case OPT_QUALITY:
            if (!QualityOfKeyword(strValue, &p->nQuality)) return bad("default, best or max");
            return true;
        case 'f':
            if (!Choose(strValue, {{"auto", -1}, {"565", 1}, {"1555", 0}}, &p->nBitmapType))
                return bad("auto, 565 or 1555");
            return true;
        case OPT_RESIZE:
            if (!ParseResizeChoice(strValue, &p->resize))
                return bad("nearest, up, down or WxH with powers of two from 1 to 1024");
            return true;
        case OPT_MIP_FILTER:
            // A negative result means an unknown keyword. It is already in the record by then, but
            // the parse fails and the caller must not use the record.
            p->nMipFilter = MipFilterOfKeyword(strValue);
            if (p->nMipFilter < 0) return bad("box, linear, cubic or kaiser");
            return true;
        case OPT_WRAP:
            p->bWrap = true;
            return true;
        case OPT_LEVEL_WEIGHT:
            if (!LevelWeightOfKeyword(strValue, &p->sharing.nWeight))
                return bad("pixels, equal or a count of levels from 1 to 17");
            return true;
        case OPT_EXACT_LEVELS:
            // Zero is accepted here, unlike for --jobs, and asks for no exact levels. The bound
            // comes from VQ_MAX_LEVELS while the message has 17 written out, so the two must be
            // kept in step.
            if (!ParseCount(strValue, &n) || n > int(VQ_MAX_LEVELS))
                return bad("a count of levels from 0 to 17");
            p->sharing.nExactLevels = UINT(n);
            return true;
        case OPT_LEVEL: {
            // The first equals sign divides number and file, so the file name may hold more of
            // them: "3=a=b.png" is level 3 from "a=b.png".
            const std::size_t nEquals = strValue.find('=');
            // The missing sign is tested first, as nEquals is no position until then. An empty
            // number fails in ParseCount and an empty file name in the last test. Level 0 is
            // refused because it is the input picture itself.
            if (nEquals == std::string::npos || !ParseCount(strValue.substr(0, nEquals), &n) ||
                n < 1 || n > 16 || nEquals + 1 == strValue.size())
                return bad("K=FILE, K a level from 1");
            const std::string strFile = strValue.substr(nEquals + 1);
            if (strFile == STANDARD_STREAM) {
                *pstrError = "--level " + std::to_string(n) +
                             ": a level is read from a file, not from standard input";
                return false;
            }
            // Compared as numbers, so "3=a.png" and "03=b.png" collide. With the range above, this
            // keeps the list to 16 entries at most, in the order given rather than by level.
            for (const auto& level : p->levels) {
                if (level.first == n) {
                    *pstrError = "--level " + std::to_string(n) + " is given twice";
                    return false;
                }
            }
            p->levels.emplace_back(n, strFile);
            return true;
        }
        case 'd':
            // The field is a bool, so the choice goes through n, which holds 0 or 1 here and not
            // the depth.
            if (!Choose(strValue, {{"16", 0}, {"24", 1}}, &n)) return bad("16 or 24");
            p->bSave24Bit = n != 0;
            return true;
        case 't':
            // Only the wish is stored. Whether it contradicts the name given with -o is settled in
            // PlanConversions, which knows if that name is a folder.
            if (!Choose(strValue, {{"vqt", TARGET_VQT}, {"bmp", TARGET_BMP}, {"png", TARGET_PNG}},
                        &p->nTarget))
                return bad("vqt, bmp or png");
            return true;
        case 'j':
            // In the record 0 stands for one job per core, but it cannot be typed: that default is
            // had by leaving the option out.
            if (!ParseCount(strValue, &n) || n < 1 || n > MAX_JOBS) {
                return bad("a number from 1 to 256");
            }
            p->nJobs = n;
            return true;
        case OPT_THREADS:
            if (!ParseCount(strValue, &n) || n < 1 || n > MAX_JOBS) {
                return bad("a number from 1 to 256");
            }
            p->nThreads = n;
            return true;
        case 'r':
            p->bRecursive = true;
            return true;
        case OPT_FORCE:
            p->bForce = true;
            return true;
        case OPT_JSON:
            p->bJson = true;
            return true;
        case OPT_INFO:
            p->bInfo = true;
            return true;
        case 'q':
            p->bQuiet = true;
            return true;
        case OPT_STATS:
            p->bStats = true;
            return true;
        case 'h':
            p->bHelp = true;
            return true;
        case OPT_VERSION:
            p->bVersion = true;
            return true;
    }
    // Reached only by a code without a case above, and then *pstrError is left unset. A new entry
    // in s_options therefore needs its case here.
    return false;
}

}  // namespace

const char* GetConvertUsage() {
    return s_szUsage;
}

bool ParseConvertOptions(int argc, const char* const* argv, CONVERTOPTIONS* pOptions,
                         std::string* pstrError) {
    CONVERTOPTIONS& opt = *pOptions;
    // Starts from the defaults, so a record used before does not keep its old inputs or levels.
    // After a failure it holds whatever was stored up to the bad word.
    opt = CONVERTOPTIONS();
    // getopt_long reorders its array, never the strings: it gets a copy.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);
    opterr = 0;  // the messages are ours
    optind = 0;  // a fresh start, as for a new program
    for (;;) {
        // getopt_long writes the index only for a long option, so it is set back to -1 in each
        // round; otherwise a short option would look like the long one before it.
        int nLong = -1;
        const int nCode = getopt_long(argc, args.data(), SHORT_OPTIONS, s_options, &nLong);
        if (nCode == -1) break;
        // The word this option came from: the one before a separate value.
        const char* pszArg = args[size_t(optind - 1)];
        // This compares pointers, not text. For "-o out" optarg is the very word "out", so the
        // option is one word further back; for "-oout" or "--output=out" it points inside the
        // word, which is then the right one already.
        if (optarg && optarg == pszArg && optind >= 2) pszArg = args[size_t(optind - 2)];
        // Code 1 is a word that is no option, with the word in optarg. A lone "-" comes this way
        // too, which is how standard input gets among the inputs.
        if (nCode == 1) {
            opt.inputs.push_back(optarg);
            continue;
        }
        if (nCode == '?') {
            // optopt tells three errors apart. For "--mipmap=3" it is the code of a known option,
            // for an unknown short option its letter, and for an unknown or ambiguous long one 0,
            // where only the word itself can be shown.
            const option* pKnown = optopt ? FindOption(optopt) : nullptr;
            if (pKnown && pszArg[0] == '-' && pszArg[1] == '-') {
                *pstrError = "option '--" + std::string(pKnown->name) + "' takes no value";
            } else if (optopt) {
                *pstrError = std::string("unknown option '-") + char(optopt) + "'";
            } else {
                // "--foo=3" is reported as "--foo". Without an equals sign find gives npos and the
                // whole word is kept.
                const std::string strArg = pszArg;
                *pstrError = "unknown option '" + strArg.substr(0, strArg.find('=')) + "'";
            }
            return false;
        }
        // With a missing value the code is ':' and the option itself is in optopt. The result is
        // not null, because every letter in SHORT_OPTIONS has its entry in s_options.
        const option* pOption = FindOption(nCode == ':' ? optopt : nCode);
        if (nCode == ':') {
            *pstrError = "option '" + Spelling(*pOption, pszArg) + "' needs a value";
            return false;
        }
        // A long option only by its whole name: abbreviations would change
        // meaning as options are added.
        if (nLong >= 0) {
            // getopt_long has already accepted a unique beginning, so the typed name is cut out
            // again and compared. For "--out=x.vqt" the sign is at 5, substr(2, 3) gives "out",
            // and that is not "output". Without a sign the count is huge and substr stops at the
            // end of the word.
            const std::string strArg = pszArg;
            const std::string strName = strArg.substr(2, strArg.find('=') - 2);
            if (strName != pOption->name) {
                *pstrError = "unknown option '--" + strName + "'";
                return false;
            }
        }
        // optarg is null for an option that takes no value, and a std::string cannot be made from
        // null.
        if (!ApplyOption(nCode, optarg ? optarg : "", pOptions, pstrError)) return false;
    }
    // After "--", the rest are files.
    for (int i = optind; i < argc; ++i) opt.inputs.push_back(args[size_t(i)]);
    // Help and version need neither inputs nor options that agree, so they leave before those
    // checks. The loop has run to its end by now, so a bad option still fails, even one after
    // --help.
    if (opt.bHelp || opt.bVersion) return true;
    if (opt.bQuiet && opt.bStats) {
        *pstrError = "--quiet and --stats cannot be used together";
        return false;
    }
    if (opt.inputs.empty()) {
        *pstrError = "no input files";
        return false;
    }
    // Tested here and not in ApplyOption, so that -m may also come after --level.
    if (!opt.levels.empty() && !opt.bMipmap) {
        *pstrError = "--level replaces a level of the mip chain: it needs --mipmap";
        return false;
    }
    // When both options were given, the message names --exact-levels alone.
    if (!opt.sharing.IsDefault() && !opt.bMipmap) {
        *pstrError =
            std::string(opt.sharing.nExactLevels > 0 ? "--exact-levels" : "--level-weight") +
            " is about the levels of the mip chain: it needs --mipmap";
        return false;
    }
    // The inputs are counted as written, so one file named twice is refused as well. With -r even
    // a single name is refused, as it may be a folder holding many pictures.
    if (!opt.levels.empty() && (opt.inputs.size() > 1 || opt.bRecursive)) {
        *pstrError = "--level gives the levels of one picture: one input only";
        return false;
    }
    // strOutput is a reliable sign of -o here, because an empty value was refused when the option
    // was read.
    if (opt.bInfo && (!opt.strOutput.empty() || opt.bRecursive)) {
        *pstrError = "--info reads textures and writes nothing: no --output or --recursive";
        return false;
    }
    // The options agree with one another, but the run may still be refused: whether several inputs
    // have a folder to go to, for instance, is for PlanConversions to find out.
    return true;
}
