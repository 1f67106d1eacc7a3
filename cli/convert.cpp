#include "cli/convert.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/info.h"
#include "cli/jobserver.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/readmessage.h"
#include "cli/signals.h"
#include "cli/streams.h"
#include "compress/chain.h"
#include "compress/driver.h"
#include "compress/figures.h"
#include "compress/resize.h"
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "files/imagefiles.h"
#include "files/png.h"
#include "platform/core/cstring.h"
#include "platform/core/heap.h"
#include "vq/refine.h"
#include "vq/threads.h"

namespace fs = std::filesystem;

namespace {

constexpr char STANDARD_INPUT_NAME[] = "standard input";

// Under a limit of address space, every worker thread's own heap arena
// would reserve 64 MiB of it, room the pictures need: the workers share the
// process's one heap instead. Without a limit the arenas spare them the lock.
void ShareHeapUnderLimit() {
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        ::mallopt(M_ARENA_MAX, 1);
}

// What --format tells the readers of a 16-bit bitmap.
READCHOICES ReadChoices(const CONVERTOPTIONS& options) {
    READCHOICES choices;
    if (options.nBitmapType == 0) choices.nForm16 = BITMAPFORM_1555;
    if (options.nBitmapType == 1) choices.nForm16 = BITMAPFORM_565;
    return choices;
}

const char* FormName(int nDocKind, int nPixelFormat) {
    if (nDocKind == DOC_TEXTURE) return "vqt";
    return nPixelFormat == PF_RGB888 ? "rgb888" : nPixelFormat == PF_RGB1555 ? "rgb1555" : "rgb565";
}

// What became of one file, for its line and its record.
struct FILEREPORT {
    bool bOk = false;
    std::vector<std::string> told;    // what the readers', driver's and writers' statuses said
    std::vector<std::string> errors;  // the converter's own words
    std::vector<std::string> warnings;
    int nWidth = 0, nHeight = 0;
    int nReadWidth = 0, nReadHeight = 0;  // the picture's sides before a resize
    const char* pszForm = nullptr;        // the source as read; null when it was not
    int nLevels = 0;
    bool bCompressed = false;
    std::vector<LEVELFIGURES> figures;  // every level's, for a compression
    long long nBytes = -1;              // -1: unknown (a device, a pipe)
    long long nMs = 0;
};

// What a run shares with its files.
struct RUNCONTEXT {
    const CONVERTOPTIONS& options;
    CConsole& console;
    std::ostream& data;  // standard output, for an output "-"
    CStandardInput& standardInput;
    COutputClaims& outputs;
};

// Notes what a status said, when it said anything.
void Tell(FILEREPORT* pReport, const std::string& strMessage) {
    if (!strMessage.empty()) pReport->told.push_back(strMessage);
}

// Reads the hand-made levels of --level into chain, each checked against
// the chain of source; false after the message of the first that fails.
bool AddGivenLevels(const CONVERTOPTIONS& options, const CPelmorDoc& source, CHAINOPTIONS* pChain,
                    FILEREPORT* pReport) {
    for (const auto& [nLevel, strFile] : options.levels) {
        const FILETYPE nType = PictureTypeOfFile(strFile.c_str());
        if (nType == FILETYPE_NONE || nType == FILETYPE_VQT) {
            pReport->errors.push_back(GivenLevelKindMessage(nLevel, strFile.c_str()));
            return false;
        }
        CPelmorDoc level;
        size_t nSoftAlpha = 0;
        // Any sides, so that a wrong one is told as the level's.
        READCHOICES choices = ReadChoices(options);
        choices.bAnySides = true;
        std::string strTold;
        if (!OpenInput(level, strFile.c_str(), nType, choices, &nSoftAlpha, &strTold)) {
            Tell(pReport, strTold);
            return false;
        }
        std::string strError;
        if (!AddGivenLevel(pChain, nLevel, strFile.c_str(), level, source, &strError)) {
            pReport->errors.push_back(strError);
            return false;
        }
        if (nSoftAlpha > 0)
            pReport->warnings.push_back(strFile + ": " + SoftAlphaWarning(nSoftAlpha).str());
    }
    return true;
}

// The application's Open, then Compress or nothing, then Save. The
// documents show their own messages.
bool ConvertDocuments(const CONVERTJOB& job, RUNCONTEXT& run, CStandardOutput* pStandardOutput,
                      FILEREPORT* pReport) {
    const CONVERTOPTIONS& options = run.options;
    CPelmorDoc source;
    size_t nSoftAlpha = 0;
    bool bOpened = false;
    std::string strTold;
    // The source as the messages name it.
    const char* pszSourceName =
        job.strInput == STANDARD_STREAM ? STANDARD_INPUT_NAME : job.strInput.c_str();
    // With --resize the readers take any sides; they are fitted below.
    READCHOICES readChoices = ReadChoices(options);
    readChoices.bAnySides = options.resize.nRule != RESIZE_NONE;
    if (job.strInput == STANDARD_STREAM) {
        std::string strError;
        const HANDLE hFile = run.standardInput.Open(&strError);
        if (hFile == INVALID_HANDLE_VALUE) {
            pReport->errors.push_back(strError);
            return false;
        }
        bOpened = OpenInputFromFile(source, hFile, STANDARD_INPUT_NAME, job.nInput, readChoices,
                                    &nSoftAlpha, &strTold);
        CloseHandle(hFile);
    } else {
        bOpened =
            OpenInput(source, job.strInput.c_str(), job.nInput, readChoices, &nSoftAlpha, &strTold);
    }
    Tell(pReport, strTold);
    if (!bOpened) return false;
    pReport->nReadWidth = source.GetWidth();
    pReport->nReadHeight = source.GetHeight();
    if (source.GetDocKind() == DOC_BITMAP && options.resize.nRule != RESIZE_NONE) {
        UINT nWidth = 0, nHeight = 0;
        ResizedSides(options.resize, UINT(source.GetWidth()), UINT(source.GetHeight()), &nWidth,
                     &nHeight);
        if (!ResizeDocument(source, nWidth, nHeight)) throw std::bad_alloc();
    }
    pReport->nWidth = source.GetWidth();
    pReport->nHeight = source.GetHeight();
    pReport->pszForm = FormName(source.GetDocKind(), source.m_nPixelFormat);
    pReport->nLevels = 1;
    if (nSoftAlpha > 0) {
        pReport->warnings.push_back(SoftAlphaWarning(nSoftAlpha).str());
    }

    CHAINOPTIONS chain;
    chain.nFilter = options.nMipFilter;
    chain.bWrap = options.bWrap;
    if (source.GetDocKind() == DOC_BITMAP && options.bMipmap &&
        !AddGivenLevels(options, source, &chain, pReport))
        return false;

    CPelmorDoc* pToSave = &source;
    std::unique_ptr<CPelmorDoc> pTexture;
    if (job.nInput != FILETYPE_VQT) {
        pTexture = std::make_unique<CPelmorDoc>();
        COMPRESSCHOICES compress;
        compress.bMipmap = options.bMipmap;
        compress.nQuality = options.nQuality;
        compress.pChain = &chain;
        // A texture only saved as a texture file needs no decoded picture
        // (the PSNR is taken from its codebook and index maps).
        compress.bNoPicture = job.nOutput == FILETYPE_VQT;
        const COMPRESSSTATUS nCompressed = CompressTexture(*pTexture, source, compress);
        if (nCompressed != COMPRESS_OK) {
            Tell(pReport, CompressStatusMessage(nCompressed, pszSourceName).str());
            return false;
        }
        pToSave = pTexture.get();
        pReport->bCompressed = true;
        pReport->nLevels = pTexture->GetLevelCount();
        if (options.bStats || options.bJson)
            pReport->figures = TextureFigures(source, *pToSave, chain);
    } else {
        pReport->nLevels = source.GetLevelCount();
    }

    const std::string strSavePath =
        pStandardOutput ? pStandardOutput->GetSavePath() : job.strOutput;
    // The depth is the option's: nothing asks it in a batch.
    SAVECHOICES saveChoices;
    saveChoices.nBitmapBits = options.bSave24Bit ? 24 : 16;
    const SAVERESULT saved =
        job.nOutput == FILETYPE_PNG
            ? SavePngFile(*pToSave, strSavePath.c_str())
            : SaveDocumentFile(*pToSave, strSavePath.c_str(), job.nOutput, saveChoices);
    Tell(pReport, SaveStatusMessage(saved).str());
    return saved.Ok();
}

std::string TextLine(const CONVERTJOB& job, const FILEREPORT& report, bool bStats) {
    std::string strLine = job.strInput + " -> " + job.strOutput;
    if (!bStats) return strLine;
    std::string strPsnr = report.figures.empty() ? std::string() : FiguresText(report.figures[0]);
    if (!strPsnr.empty()) strPsnr += ", ";
    char szBytes[32] = "";
    if (report.nBytes >= 0) std::snprintf(szBytes, sizeof szBytes, "%lld bytes, ", report.nBytes);
    char szStats[128];
    std::snprintf(szStats, sizeof szStats, ": %s%s%lld ms", strPsnr.c_str(), szBytes, report.nMs);
    return strLine + szStats;
}

// PSNR as JSON: a number to two places, null where the level is exact
// (infinite) or could not be compared.
void WritePsnr(std::ostream& s, double dPsnr) {
    if (!std::isfinite(dPsnr)) {
        s << "null";
        return;
    }
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", dPsnr);
    s << sz;
}

void WriteStrings(std::ostream& s, const std::vector<std::string>& strings) {
    s << '[';
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i) s << ',';
        WriteJsonString(s, strings[i]);
    }
    s << ']';
}

std::string JsonRecord(const CONVERTJOB& job, const FILEREPORT& report,
                       const CONVERTOPTIONS& options) {
    std::ostringstream s;
    s << "{\"input\":" << JsonString(job.strInput) << ",\"output\":" << JsonString(job.strOutput)
      << ",\"status\":\"" << (report.bOk ? "ok" : "failed") << "\",\"kind\":\""
      << KindName(job.nOutput) << '"';
    if (report.pszForm) {
        s << ",\"width\":" << report.nWidth << ",\"height\":" << report.nHeight;
        if (report.nReadWidth != report.nWidth || report.nReadHeight != report.nHeight)
            s << ",\"resized_from\":[" << report.nReadWidth << ',' << report.nReadHeight << ']';
        s << ",\"source\":\"" << report.pszForm << "\",\"levels\":" << report.nLevels
          << ",\"quality\":";
        if (report.bCompressed) {
            s << '"' << QualityKeyword(options.nQuality) << '"';
        } else {
            s << "null";
        }
        if (report.bCompressed && report.nLevels > 1)
            s << ",\"mip_filter\":\"" << MipFilterKeyword(options.nMipFilter) << '"';
        // Per level: the PSNR over every pixel, whether the level shows
        // exactly the source's, and with transparency the PSNR over the
        // blocks that stay opaque and the opaque pixels cut.
        const auto list = [&](const char* pszName, auto write) {
            s << ",\"" << pszName << "\":[";
            for (size_t i = 0; i < report.figures.size(); ++i) {
                if (i) s << ',';
                write(report.figures[i]);
            }
            s << ']';
        };
        list("psnr", [&](const LEVELFIGURES& f) { WritePsnr(s, f.dPsnr); });
        list("exact", [&](const LEVELFIGURES& f) { s << (f.IsExact() ? "true" : "false"); });
        if (!report.figures.empty() && report.figures[0].bTransparency) {
            list("psnr_opaque", [&](const LEVELFIGURES& f) { WritePsnr(s, f.dSeenPsnr); });
            list("opaque_pixels_cut", [&](const LEVELFIGURES& f) { s << f.nCut; });
        }
    }
    if (report.bOk) {
        s << ",\"bytes\":";
        if (report.nBytes >= 0) {
            s << report.nBytes;
        } else {
            s << "null";
        }
    }
    s << ",\"ms\":" << report.nMs << ",\"warnings\":";
    WriteStrings(s, report.warnings);
    if (!report.bOk) {
        std::string strError;
        for (const std::string& e : report.errors) strError += (strError.empty() ? "" : "; ") + e;
        s << ",\"error\":" << JsonString(strError.empty() ? "could not be converted" : strError);
    }
    s << '}';
    return s.str();
}

enum CONVERTRESULT { CONVERTED, FAILED, OUT_OF_MEMORY };

// Converts one file and says how it went on the console. With bMayRetry, a
// file that ran short of memory says nothing and returns OUT_OF_MEMORY, to
// be tried again when the files beside it are done.
CONVERTRESULT ConvertFileOrThrow(const CONVERTJOB& job, RUNCONTEXT& run, bool bMayRetry) {
    const CONVERTOPTIONS& options = run.options;
    CConsole& console = run.console;
    FILEREPORT report;
    const auto start = std::chrono::steady_clock::now();
    (void)TakeAllocationFailure();

    std::unique_ptr<CStandardOutput> pStandardOutput;
    std::error_code ec;
    if (!job.strFolder.empty() && !fs::is_directory(job.strFolder, ec)) {
        fs::create_directories(job.strFolder, ec);
        if (ec)
            report.errors.push_back("cannot create the folder " + job.strFolder + ": " +
                                    ec.message());
    }
    // Only now that the folder is there does the file system say which
    // file the output is: another job's, through a link, perhaps.
    std::string strOtherInput;
    if (report.errors.empty() && job.strOutput != STANDARD_STREAM &&
        !run.outputs.Claim(job.strOutput, job.nRecord, job.strInput, &strOtherInput)) {
        report.errors.push_back("not converted: " + job.strOutput + " is already the output of " +
                                strOtherInput);
    }
    if (report.errors.empty() && job.strOutput == STANDARD_STREAM) {
        pStandardOutput = std::make_unique<CStandardOutput>();
        if (!pStandardOutput->Create())
            report.errors.push_back("cannot hold the output for standard output");
    }
    if (report.errors.empty()) {
        // The command boundary: memory running out ends this file, not the run.
        try {
            report.bOk = ConvertDocuments(job, run, pStandardOutput.get(), &report);
        } catch (const std::bad_alloc&) {
            NoteAllocationFailure();
        } catch (const std::exception& e) {
            report.errors.push_back(std::string("could not be converted: ") + e.what());
        } catch (...) {
            report.errors.push_back("could not be converted");
        }
    }
    if (!report.bOk && TakeAllocationFailure()) {
        if (bMayRetry) return OUT_OF_MEMORY;
        // The statuses' own words say which allocation failed, where they had any.
        if (report.told.empty()) throw std::bad_alloc();
    }
    if (report.bOk && pStandardOutput) {
        std::uint64_t nBytes = 0;
        report.bOk = pStandardOutput->CopyTo(run.data, &nBytes);
        report.nBytes = static_cast<long long>(nBytes);
        if (!report.bOk) report.errors.push_back("Error writing to standard output");
    } else if (report.bOk) {
        struct stat st;
        if (::stat(job.strOutput.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            report.nBytes = st.st_size;
    }
    report.nMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();

    std::vector<std::string> errors = std::move(report.told);
    errors.insert(errors.end(), report.errors.begin(), report.errors.end());
    // A failure the statuses did not report themselves (a bit count the
    // reader does not take, for one) still gets a line.
    if (!report.bOk && errors.empty()) errors.push_back("could not be converted");
    report.errors = std::move(errors);

    for (const std::string& strError : report.errors) console.Err(job.strInput + ": " + strError);
    if (!options.bQuiet) {
        for (const std::string& strWarning : report.warnings)
            console.Err(job.strInput + ": warning: " + strWarning);
    }
    if (options.bJson) {
        console.Record(job.nRecord, JsonRecord(job, report, options));
    } else if (report.bOk && !options.bQuiet) {
        console.Out(TextLine(job, report, options.bStats));
    }
    return report.bOk ? CONVERTED : FAILED;
}

// The same, where no allocation can end the run: a file that finds no
// memory anywhere on its way (its documents, its messages, its report) is
// tried again later, or gets its one line said without allocating.
CONVERTRESULT ConvertFile(const CONVERTJOB& job, RUNCONTEXT& run, bool bMayRetry) noexcept {
    try {
        return ConvertFileOrThrow(job, run, bMayRetry);
    } catch (...) {
        if (bMayRetry) return OUT_OF_MEMORY;
        run.console.ErrNoMemory(job.strInput, "not enough memory");
        if (run.options.bJson) run.console.RecordNoMemory(job.nRecord, job.strInput);
        return FAILED;
    }
}

// The batch's workers: threads with small stacks (a conversion keeps its
// data on the heap), so that many fit under an address-space limit. Those
// that cannot be started are done without.
class CWorkers {
public:
    // work must not throw. Where even the list of threads finds no memory,
    // none is started.
    CWorkers(unsigned nWanted, void (*pfnWork)(void*, unsigned), void* pContext)
        : m_pfnWork(pfnWork), m_pContext(pContext) {
        try {
            m_starts.reserve(nWanted);
            m_threads.reserve(nWanted);
        } catch (const std::bad_alloc&) {
            return;
        }
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return;
        pthread_attr_setstacksize(&attr, STACK_BYTES);
        for (unsigned t = 0; t < nWanted; ++t) {
            m_starts.push_back({this, t + 1});
            pthread_t thread;
            if (pthread_create(&thread, &attr, Run, &m_starts.back()) != 0) break;
            m_threads.push_back(thread);
        }
        pthread_attr_destroy(&attr);
    }
    ~CWorkers() { Join(); }
    CWorkers(const CWorkers&) = delete;
    CWorkers& operator=(const CWorkers&) = delete;
    void Join() {
        for (pthread_t thread : m_threads) pthread_join(thread, nullptr);
        m_threads.clear();
    }

private:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr size_t STACK_BYTES = size_t(8) << 20;  // the sanitizer's frames are larger
#else
    static constexpr size_t STACK_BYTES = size_t(1) << 20;
#endif
    struct START {
        CWorkers* pWorkers;
        unsigned nWorker;  // 0 is the thread that made them
    };
    static void* Run(void* pStart) {
        const auto* p = static_cast<START*>(pStart);
        p->pWorkers->m_pfnWork(p->pWorkers->m_pContext, p->nWorker);
        return nullptr;
    }
    void (*m_pfnWork)(void*, unsigned);
    void* m_pContext;
    std::vector<START> m_starts;  // reserved whole: never moves
    std::vector<pthread_t> m_threads;
};

// While a file runs alone under a jobserver, the engine's helpers work only
// for tokens: a thread takes them as they come free, one for each helper,
// and they all go back when the file is done.
class CHelperTokens {
public:
    CHelperTokens(CJobServer* pJobServer, UINT nHelpers) : m_pJobServer(pJobServer) {
        CVQThreads::Shared().SetHelpersAllowed(0);
        if (nHelpers == 0) return;
        m_fdWake = ::eventfd(0, EFD_CLOEXEC);
        if (m_fdWake < 0) return;
        try {
            m_thread = std::thread([this, nHelpers] {
                while (m_nHeld < nHelpers && !m_bStop.load()) {
                    if (!m_pJobServer->Take(-1, m_fdWake)) continue;
                    CVQThreads::Shared().SetHelpersAllowed(++m_nHeld);
                }
            });
        } catch (const std::exception&) {
            // The file runs on its own slot alone.
        }
    }
    ~CHelperTokens() {
        m_bStop.store(true);
        if (m_fdWake >= 0) {
            const std::uint64_t nOne = 1;
            (void)!::write(m_fdWake, &nOne, sizeof nOne);
        }
        if (m_thread.joinable()) m_thread.join();
        // No pass of the file runs any more: nothing works for these tokens.
        CVQThreads::Shared().SetHelpersAllowed(0);
        for (; m_nHeld > 0; --m_nHeld) m_pJobServer->Give();
        if (m_fdWake >= 0) ::close(m_fdWake);
    }
    CHelperTokens(const CHelperTokens&) = delete;
    CHelperTokens& operator=(const CHelperTokens&) = delete;

private:
    CJobServer* m_pJobServer;
    int m_fdWake = -1;
    std::atomic<bool> m_bStop{false};
    UINT m_nHeld = 0;
    std::thread m_thread;
};

UINT CoresToRunOn() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int RunConvert(const CONVERTOPTIONS& options, std::ostream& out, std::ostream& err) {
    if (options.bInfo) return RunInfo(options, out, err);
    CConsole console(out, err);
    ShareHeapUnderLimit();

    CStandardInput standardInput;
    const CONVERTPLAN plan = PlanConversions(options, standardInput);
    if (!plan.strUsageError.empty()) {
        console.Err("pelmor-convert: " + plan.strUsageError);
        return 2;
    }
    const std::vector<CONVERTJOB>& jobs = plan.jobs;
    // Data on standard output: no line may land among its bytes.
    for (const CONVERTJOB& job : jobs) {
        if (job.strOutput == STANDARD_STREAM || IsStandardOutputPath(job.strOutput))
            console.OutIsData();
    }

    if (options.bJson) console.StartRecords(plan.nFiles);
    bool bRefused = false;
    for (const REFUSAL& r : plan.refusals) {
        // A skip is said as a converted file is, a refusal as a failure.
        if (!r.bSkipped) {
            console.Err(r.strInput + ": " + r.strMessage);
        } else if (!options.bJson && !options.bQuiet) {
            console.Out(r.strInput + ": skipped: " + r.strMessage);
        }
        bRefused = bRefused || !r.bSkipped;
        if (options.bJson) {
            std::string strRecord = "{\"input\":" + JsonString(r.strInput) + ",\"output\":";
            strRecord += r.strOutput.empty() ? "null" : JsonString(r.strOutput);
            strRecord += r.bSkipped ? ",\"status\":\"skipped\",\"warnings\":[],\"reason\":"
                                    : ",\"status\":\"failed\",\"warnings\":[],\"error\":";
            strRecord += JsonString(r.strMessage) + "}";
            console.Record(r.nRecord, std::move(strRecord));
        }
    }

    // How many threads: files side by side (-j), and the cores one file may
    // use (--threads), all within what a build's make allows.
    CJobServer* pJobServer = options.pJobServer;
    const CJobServer::MODE nMake = pJobServer ? pJobServer->GetMode() : CJobServer::NO_MAKE;
    const UINT nCores = CoresToRunOn();
    unsigned nWorkers = options.nJobs > 0 ? unsigned(options.nJobs) : nCores;
    nWorkers = std::min<unsigned>(nWorkers, static_cast<unsigned>(jobs.size()));
    UINT nThreadsPerFile = options.nThreads > 0 ? UINT(options.nThreads) : nCores;
    if (nMake == CJobServer::ONE_SLOT) nWorkers = nThreadsPerFile = 1;
    // A batch runs each file on one core, as many side by side as -j says,
    // so a run never takes more cores than it was given; a file alone
    // spreads its passes over the cores --threads allows.
    const UINT nHelpers =
        nWorkers > 1 ? 0 : std::min<UINT>(nThreadsPerFile - 1, CVQThreads::VQ_MAX_HELPERS);
    CVQThreads::LimitShared(nHelpers);
    if (nWorkers <= 1) CVQThreads::Shared().SetHelpersAllowed(nHelpers);

    if (options.nProgressColumns > 0 && !options.bQuiet && jobs.size() > 1) {
        console.StartProgress(jobs.size(), options.nProgressColumns);
    }
    COutputClaims outputs;
    RUNCONTEXT run{options, console, out, standardInput, outputs};
    std::atomic<size_t> nNext{0};
    std::atomic<bool> bJobFailed{false};
    std::mutex retryLock;
    // Files that ran short of memory beside others; room for all of them is
    // made now, so that noting one never needs memory.
    std::vector<size_t> retries;
    retries.reserve(jobs.size());
    struct BATCH {
        const std::vector<CONVERTJOB>& jobs;
        RUNCONTEXT& run;
        CJobServer* pTokens;  // null: no tokens to take
        UINT nHelpers;
        std::atomic<size_t>& nNext;
        std::atomic<bool>& bJobFailed;
        std::mutex& retryLock;
        std::vector<size_t>& retries;
        bool bMayRetry;
    } batch{jobs,      run,     nMake == CJobServer::TOKENS ? pJobServer : nullptr,
            nHelpers,  nNext,   bJobFailed,
            retryLock, retries, nWorkers > 1};
    const auto work = [](void* pBatch, unsigned nWorker) {
        BATCH& b = *static_cast<BATCH*>(pBatch);
        for (;;) {
            // Beside the first, every worker runs a file only on a token.
            if (b.pTokens && nWorker > 0) {
                while (!b.pTokens->Take(100, -1)) {
                    if (GetStopSignal() || b.nNext.load() >= b.jobs.size()) return;
                }
            }
            const size_t i = GetStopSignal() ? b.jobs.size() : b.nNext++;
            if (i < b.jobs.size()) {
                try {
                    b.run.console.Progress(b.jobs[i].strInput);
                } catch (const std::bad_alloc&) {
                    // Only the progress line is lost.
                }
                CONVERTRESULT nResult = FAILED;
                if (b.pTokens && nWorker == 0 && b.nHelpers > 0) {
                    std::unique_ptr<CHelperTokens> pHelpers;
                    try {
                        pHelpers = std::make_unique<CHelperTokens>(b.pTokens, b.nHelpers);
                    } catch (const std::exception&) {
                        CVQThreads::Shared().SetHelpersAllowed(0);
                    }
                    nResult = ConvertFile(b.jobs[i], b.run, b.bMayRetry);
                } else {
                    nResult = ConvertFile(b.jobs[i], b.run, b.bMayRetry);
                }
                if (nResult == OUT_OF_MEMORY) {
                    std::lock_guard<std::mutex> lock(b.retryLock);
                    b.retries.push_back(i);
                } else if (nResult == FAILED) {
                    b.bJobFailed = true;
                }
            }
            if (b.pTokens && nWorker > 0) b.pTokens->Give();
            if (i >= b.jobs.size()) return;
        }
    };
    {
        // This thread is one of the workers.
        CWorkers workers(nWorkers > 1 ? nWorkers - 1 : 0, work, &batch);
        work(&batch, 0);
    }
    // One at a time now, with the memory the others had given back to the
    // system: freed pages of the heap are returned, not only kept for reuse.
    if (!retries.empty()) ::malloc_trim(0);
    std::sort(retries.begin(), retries.end());
    for (size_t i : retries) {
        if (GetStopSignal()) break;
        if (ConvertFile(jobs[i], run, false) != CONVERTED) bJobFailed = true;
    }
    console.EndProgress();
    return bRefused || bJobFailed ? 1 : 0;
}
