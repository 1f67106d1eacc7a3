// The converter's command line: every option in its short and long forms,
// bundling, and the usage errors.
#include "cli/options.h"

#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// Puts a program name in front, so that the array has the shape of main's argv and the listed
// arguments begin at index 1. The vector is taken by value, so the insertion leaves a case table's
// own list alone. The count is what bounds the array: no null pointer follows the last argument
// here, unlike in a real argv.
BOOL Parse(std::vector<const char*> args, CONVERTOPTIONS* pOptions, std::string* pstrError) {
    args.insert(args.begin(), "pelmor-convert");
    return ParseConvertOptions(static_cast<int>(args.size()), args.data(), pOptions, pstrError);
}

}  // namespace

// One input and no option, so each value checked here is what the parser leaves when nothing was
// asked for. A change of a default shows up here first.
TEST(Options, Defaults) {
    CONVERTOPTIONS o;
    std::string strError;
    ASSERT_TRUE(Parse({"a.bmp"}, &o, &strError)) << strError;
    EXPECT_EQ(o.inputs, std::vector<std::string>{"a.bmp"});
    EXPECT_TRUE(o.strOutput.empty());
    EXPECT_FALSE(o.bMipmap);
    EXPECT_EQ(o.nQuality, 0u) << "the design the GUI makes";
    EXPECT_EQ(o.nBitmapType, -1) << "what the dialog offers";
    EXPECT_TRUE(o.bSave24Bit);
    EXPECT_EQ(o.nTarget, TARGET_DEFAULT);
    // The parser refuses 0 as a value for --jobs (see UsageErrors), so 0 can only mean that the
    // option was not given.
    EXPECT_EQ(o.nJobs, 0);
    EXPECT_FALSE(o.bQuiet || o.bStats || o.bHelp || o.bVersion);
}

// Each case pairs a command line with a predicate over the parsed options, because the field of
// interest differs from case to case. Where an option is repeated the last one counts: "-f1555"
// followed by "-f 565" must leave type 1, and "auto" after "-f565" must bring back the default of
// -1.
TEST(Options, GoodCommandLines) {
    struct {
        std::vector<const char*> args;
        // Every lambda in the table has a type of its own; std::function gives them one type that
        // an array can hold. Their auto& parameter is deduced as a const CONVERTOPTIONS, so a
        // check cannot alter what it looks at.
        std::function<bool(const CONVERTOPTIONS&)> check;
    } const cases[] = {
        {{"-o", "out.vqt", "a.bmp"}, [](auto& o) { return o.strOutput == "out.vqt"; }},
        {{"--output", "dir", "a.bmp"}, [](auto& o) { return o.strOutput == "dir"; }},
        {{"--output=dir", "a.bmp"}, [](auto& o) { return o.strOutput == "dir"; }},
        {{"-odir", "a.bmp"}, [](auto& o) { return o.strOutput == "dir"; }},
        {{"-m", "a.bmp"}, [](auto& o) { return o.bMipmap == TRUE; }},
        {{"--mipmap", "a.bmp"}, [](auto& o) { return o.bMipmap == TRUE; }},
        {{"-f", "1555", "a.bmp"}, [](auto& o) { return o.nBitmapType == 0; }},
        {{"--format=565", "a.bmp"}, [](auto& o) { return o.nBitmapType == 1; }},
        {{"-f1555", "-f", "565", "a.bmp"}, [](auto& o) { return o.nBitmapType == 1; }},
        {{"-f565", "--format", "auto", "a.bmp"}, [](auto& o) { return o.nBitmapType == -1; }},
        {{"-d", "16", "a.bmp"}, [](auto& o) { return o.bSave24Bit == FALSE; }},
        {{"--depth", "24", "a.bmp"}, [](auto& o) { return o.bSave24Bit == TRUE; }},
        {{"-t", "bmp", "a.bmp"}, [](auto& o) { return o.nTarget == TARGET_BMP; }},
        {{"--to=vqt", "a.vqt"}, [](auto& o) { return o.nTarget == TARGET_VQT; }},
        {{"-j", "2", "a.bmp"}, [](auto& o) { return o.nJobs == 2; }},
        {{"--jobs=256", "a.bmp"}, [](auto& o) { return o.nJobs == 256; }},
        {{"-q", "a.bmp"}, [](auto& o) { return o.bQuiet == TRUE; }},
        {{"--stats", "a.bmp"}, [](auto& o) { return o.bStats == TRUE; }},
        {{"--quality", "best", "a.bmp"}, [](auto& o) { return o.nQuality == 1u; }},
        {{"--quality=max", "a.bmp"}, [](auto& o) { return o.nQuality == 2u; }},
        {{"--quality=best", "--quality=default", "a.bmp"},
         [](auto& o) { return o.nQuality == 0u; }},
        {{"-mqj3", "a.bmp"}, [](auto& o) { return o.bMipmap && o.bQuiet && o.nJobs == 3; }},
        {{"--threads", "1", "a.bmp"}, [](auto& o) { return o.nThreads == 1; }},
        {{"--threads=256", "a.bmp"}, [](auto& o) { return o.nThreads == 256; }},
        {{"-r", "--force", "dir"}, [](auto& o) { return o.bRecursive && o.bForce; }},
        {{"--recursive", "--json", "dir"}, [](auto& o) { return o.bRecursive && o.bJson; }},
        {{"--info", "--json", "a.vqt"}, [](auto& o) { return o.bInfo && o.bJson; }},
        {{"-o", "-", "-"},
         [](auto& o) { return o.strOutput == "-" && o.inputs == std::vector<std::string>{"-"}; }},
        {{"--resize", "nearest", "a.png"},
         [](auto& o) { return o.resize.nRule == RESIZE_NEAREST; }},
        {{"--resize=up", "a.png"}, [](auto& o) { return o.resize.nRule == RESIZE_UP; }},
        {{"--resize", "down", "a.png"}, [](auto& o) { return o.resize.nRule == RESIZE_DOWN; }},
        {{"--resize=1024x2", "a.png"},
         [](auto& o) {
             // The two sides differ on purpose of the check: 1024x2 read with width and height
             // exchanged would give 2 and 1024 and fail.
             return o.resize.nRule == RESIZE_EXACT && o.resize.nWidth == 1024 &&
                    o.resize.nHeight == 2;
         }},
        {{"a.png"}, [](auto& o) { return o.resize.nRule == RESIZE_NONE && o.levels.empty(); }},
        {{"a.png"}, [](auto& o) { return o.nMipFilter == MIPFILTER_BOX && !o.bWrap; }},
        {{"-m", "--mip-filter", "linear", "a.png"},
         [](auto& o) { return o.nMipFilter == MIPFILTER_LINEAR; }},
        {{"--mip-filter=cubic", "--wrap", "a.png"},
         [](auto& o) { return o.nMipFilter == MIPFILTER_CUBIC && o.bWrap; }},
        {{"-m", "--mip-filter=kaiser", "a.png"},
         [](auto& o) { return o.nMipFilter == MIPFILTER_KAISER; }},
        {{"--mip-filter=cubic", "--mip-filter=box", "a.png"},
         [](auto& o) { return o.nMipFilter == MIPFILTER_BOX; }},
        {{"-m", "--level", "3=b.png", "--level=1=c=d.bmp", "a.png"},
         [](auto& o) {
             // The pairs stay in the order of the command line, 3 before 1, and are not sorted by
             // level. The value is split at its first equals sign, so "1=c=d.bmp" gives level 1
             // and the file name "c=d.bmp".
             return o.levels ==
                    std::vector<std::pair<int, std::string>>{{3, "b.png"}, {1, "c=d.bmp"}};
         }},
        {{"-m", "a.png"},
         [](auto& o) {
             // These are the defaults of the sharing settings. A later case spells the same two
             // values out, after an "equal" that they override, and expects IsDefault() to hold.
             return o.sharing.nWeight == VQ_WEIGHT_PIXELS && o.sharing.nExactLevels == 0;
         }},
        {{"-m", "--level-weight", "equal", "a.png"},
         [](auto& o) { return o.sharing.nWeight == VQ_WEIGHT_EQUAL; }},
        {{"-m", "--level-weight=3", "--exact-levels", "2", "a.png"},
         [](auto& o) { return o.sharing.nWeight == 3 && o.sharing.nExactLevels == 2; }},
        {{"-m", "--level-weight=equal", "--level-weight=pixels", "--exact-levels=0", "a.png"},
         [](auto& o) { return o.sharing.IsDefault(); }},
        {{"-h"}, [](auto& o) { return o.bHelp && o.inputs.empty(); }},
        {{"--version"}, [](auto& o) { return o.bVersion == TRUE; }},
        {{"a.bmp", "-m", "b.vqt"},
         [](auto& o) {
             // Options may stand between or after the inputs, and the inputs keep their order. The
             // -m in the middle must not take "b.vqt" as a value.
             return o.bMipmap && o.inputs == std::vector<std::string>{"a.bmp", "b.vqt"};
         }},
        {{"--", "-m.bmp", "-"},
         [](auto& o) {
             // After "--" nothing is read as an option: "-m.bmp" is a file name and must not
             // switch mipmaps on, and "-" is kept as an input like the other.
             return !o.bMipmap && o.inputs == std::vector<std::string>{"-m.bmp", "-"};
         }},
    };
    for (const auto& c : cases) {
        std::string strLine;
        // Joins the arguments into one line for the trace, so that a failure names the command
        // line it came from and not just this loop.
        for (const char* a : c.args) strLine += std::string(a) + " ";
        SCOPED_TRACE(strLine);
        // A new object for each case: an option set by one command line must not be seen by the
        // check of the next.
        CONVERTOPTIONS o;
        std::string strError;
        // Fatal on failure, which ends the whole test at the first refused line. The check below
        // would otherwise judge options that were never fully parsed.
        ASSERT_TRUE(Parse(c.args, &o, &strError)) << strError;
        EXPECT_TRUE(c.check(o));
    }
}

// Each command line has to be refused with a message that tells the user what was wrong. The cases
// cover single values as well as rules between options, such as --quiet against --stats, and
// limits from both sides: 0 and 257 for --jobs, 0 and 18 for --level-weight.
TEST(Options, UsageErrors) {
    struct {
        std::vector<const char*> args;
        // The beginning of the expected message, not all of it. One case per option usually spells
        // out the list of accepted values, and its neighbours stop after the option's name.
        const char* pszError;
    } const cases[] = {
        {{}, "no input files"},
        {{"-m"}, "no input files"},
        {{"-x", "a.bmp"}, "unknown option '-x'"},
        {{"--mip", "a.bmp"}, "unknown option '--mip'"},
        {{"a.bmp", "-o"}, "option '-o' needs a value"},
        {{"a.bmp", "--output"}, "option '--output' needs a value"},
        {{"--output=", "a.bmp"}, "invalid value '' for --output"},
        {{"--mipmap=1", "a.bmp"}, "option '--mipmap' takes no value"},
        {{"-f", "888", "a.bmp"}, "invalid value '888' for --format (expected auto, 565 or 1555)"},
        {{"-d", "32", "a.bmp"}, "invalid value '32' for --depth (expected 16 or 24)"},
        {{"-t", "gif", "a.bmp"}, "invalid value 'gif' for --to (expected vqt, bmp or png)"},
        {{"-t", "VQT", "a.bmp"}, "invalid value 'VQT' for --to"},
        {{"--quality", "high", "a.bmp"},
         "invalid value 'high' for --quality (expected default, best or max)"},
        {{"-j", "0", "a.bmp"}, "invalid value '0' for --jobs"},
        {{"-j", "-1", "a.bmp"}, "invalid value '-1' for --jobs"},
        {{"-j", "2x", "a.bmp"}, "invalid value '2x' for --jobs"},
        {{"-j", "257", "a.bmp"}, "invalid value '257' for --jobs"},
        {{"-j", "99999999999", "a.bmp"}, "invalid value '99999999999' for --jobs"},
        {{"-q", "--stats", "a.bmp"}, "--quiet and --stats cannot be used together"},
        {{"--threads", "0", "a.bmp"}, "invalid value '0' for --threads (expected a number from 1"},
        {{"--threads=", "a.bmp"}, "invalid value '' for --threads"},
        {{"--force=yes", "a.bmp"}, "option '--force' takes no value"},
        {{"--info", "-o", "x", "a.vqt"}, "--info reads textures and writes nothing"},
        {{"--resize", "closest", "a.png"},
         "invalid value 'closest' for --resize (expected nearest, up, down or WxH"},
        {{"--resize=300x200", "a.png"}, "invalid value '300x200' for --resize"},
        {{"--resize=2048x1024", "a.png"}, "invalid value '2048x1024' for --resize"},
        {{"--resize", "a.png"}, "invalid value 'a.png' for --resize"},
        {{"--mip-filter", "lanczos", "a.png"},
         "invalid value 'lanczos' for --mip-filter (expected box, linear, cubic or kaiser)"},
        {{"--wrap=yes", "a.png"}, "option '--wrap' takes no value"},
        {{"-m", "--level-weight", "all", "a.png"},
         "invalid value 'all' for --level-weight (expected pixels, equal or a count of levels "
         "from 1 to 17)"},
        {{"-m", "--level-weight=0", "a.png"}, "invalid value '0' for --level-weight"},
        {{"-m", "--level-weight=18", "a.png"}, "invalid value '18' for --level-weight"},
        {{"-m", "--exact-levels", "18", "a.png"},
         "invalid value '18' for --exact-levels (expected a count of levels from 0 to 17)"},
        {{"-m", "--exact-levels=-1", "a.png"}, "invalid value '-1' for --exact-levels"},
        {{"--level-weight", "equal", "a.png"},
         "--level-weight is about the levels of the mip chain: it needs --mipmap"},
        {{"--exact-levels", "2", "a.png"},
         "--exact-levels is about the levels of the mip chain: it needs --mipmap"},
        {{"-m", "--level", "0=b.png", "a.png"},
         "invalid value '0=b.png' for --level (expected K=FILE, K a level from 1)"},
        {{"-m", "--level", "b.png", "a.png"}, "invalid value 'b.png' for --level"},
        {{"-m", "--level", "2=", "a.png"}, "invalid value '2=' for --level"},
        {{"-m", "--level", "x2=b.png", "a.png"}, "invalid value 'x2=b.png' for --level"},
        {{"-m", "--level", "2=-", "a.png"},
         "--level 2: a level is read from a file, not from standard input"},
        {{"-m", "--level", "2=b.png", "--level=2=c.png", "a.png"}, "--level 2 is given twice"},
        {{"--level", "2=b.png", "a.png"},
         "--level replaces a level of the mip chain: it needs --mipmap"},
        {{"-m", "--level", "2=b.png", "a.png", "c.png"},
         "--level gives the levels of one picture: one input only"},
    };
    for (const auto& c : cases) {
        std::string strLine;
        for (const char* a : c.args) strLine += std::string(a) + " ";
        SCOPED_TRACE(strLine);
        CONVERTOPTIONS o;
        std::string strError;
        // Not fatal, unlike the assertion in GoodCommandLines: a line wrongly accepted is reported
        // and the remaining cases still run. Its error text is then compared too and adds a second
        // failure for the same case.
        EXPECT_FALSE(Parse(c.args, &o, &strError));
        // rfind with position 0 can match at the very start only, so this is a test for a prefix.
        // It returns 0 if the message begins with pszError and npos otherwise, even when the text
        // occurs further on. "invalid value 'VQT' for --to" thus accepts the message with its list
        // of kinds behind it.
        EXPECT_EQ(strError.rfind(c.pszError, 0), 0u) << strError;
    }
}
