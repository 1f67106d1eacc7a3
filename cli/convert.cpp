#include "cli/convert.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "cli/console.h"
#include "cli/info.h"
#include "cli/jobserver.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/readmessage.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "cli/streams.h"
#include "cli/workers.h"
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
    chain.sharing = options.sharing;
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
        EXACTFIT fit;
        const COMPRESSSTATUS nCompressed =
            CompressTexture(*pTexture, source, compress, RUNLONGWORK(), &fit);
        if (nCompressed != COMPRESS_OK) {
            Tell(pReport, CompressStatusMessage(nCompressed, pszSourceName, fit).str());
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
        if (options.bJson) console.Record(r.nRecord, RefusalRecord(r));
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
