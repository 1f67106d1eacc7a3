#include "cli/convert.h"

#include <malloc.h>
#include <pthread.h>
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
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/options.h"
#include "cli/signals.h"
#include "document/globals.h"
#include "document/pelmordoc.h"
#include "files/png.h"
#include "platform/core/cstring.h"
#include "platform/core/heap.h"
#include "platform/core/ui.h"
#include "resources/resource.h"
#include "vq/threads.h"

namespace fs = std::filesystem;

namespace {

struct CONVERTJOB {
    std::string strInput;  // as given, also the prefix of its messages
    std::string strOutput;
    FILETYPE nInput;
    FILETYPE nOutput;
};

// Bytes a terminal could take as a command (C0 and C1 controls, DEL) or
// that are not UTF-8, as \xNN: names come from the file system and may hold
// anything. Written straight to the stream, so that a line can be printed
// when no memory is left.
void WriteEscaped(std::ostream& s, std::string_view text) {
    const auto escape = [&](unsigned char ch) {
        static const char s_szHex[] = "0123456789abcdef";
        const char sz[4] = {'\\', 'x', s_szHex[ch >> 4], s_szHex[ch & 15]};
        s.write(sz, 4);
    };
    for (size_t i = 0; i < text.size();) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch >= 0x20 && ch < 0x7F) {
            s.put(char(ch));
            ++i;
            continue;
        }
        // A whole UTF-8 character passes, unless it is a C1 control.
        size_t nLength = ch >= 0xC2 && ch <= 0xDF   ? 2
                         : ch >= 0xE0 && ch <= 0xEF ? 3
                         : ch >= 0xF0 && ch <= 0xF4 ? 4
                                                    : 0;
        for (size_t k = 1; k < nLength; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                nLength = 0;
        }
        if (nLength == 2 && ch == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            nLength = 0;
        if (nLength == 0) {
            escape(ch);
            ++i;
        } else {
            s.write(text.data() + i, std::streamsize(nLength));
            i += nLength;
        }
    }
}

std::string EscapeControls(std::string_view text) {
    std::ostringstream s;
    WriteEscaped(s, text);
    return s.str();
}

// One lock for both streams, so lines of different files never interleave.
// Every line is one line on the terminal: controls in it are escaped. A
// stream that fails (a closed pipe) stays silent from then on; the files go
// on. With progress on, the last line of err is "[k/n] name", rewritten in
// place as files start and put back after every other line. When data goes
// to standard output, every line goes to err.
class CConsole {
public:
    CConsole(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}
    void Out(const std::string& strLine) { Print(m_bOutIsData ? m_err : m_out, strLine); }
    void Err(const std::string& strLine) { Print(m_err, strLine); }
    // "name: text" on err, allocating nothing: the line of a file that found no memory.
    void ErrNoMemory(std::string_view name, std::string_view text) noexcept {
        try {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_strProgress.empty()) m_err << CLEAR_LINE;
            WriteEscaped(m_err, name);
            m_err << ": ";
            WriteEscaped(m_err, text);
            m_err << '\n' << std::flush;
        } catch (...) {
            // Nothing more can be said.
        }
    }
    void OutIsData() { m_bOutIsData = true; }

    void StartProgress(size_t nTotal, int nColumns) {
        m_nTotal = nTotal;
        m_nColumns = nColumns;
    }
    void Progress(const std::string& strName) {
        if (!m_nTotal) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Built up with +=: GCC 12 warns falsely on "literal" + string.
        m_strProgress = '[';
        m_strProgress += std::to_string(++m_nStarted);
        m_strProgress += '/';
        m_strProgress += std::to_string(m_nTotal);
        m_strProgress += "] ";
        m_strProgress += EscapeControls(strName);
        // Within the width, or the terminal wraps it and \r no longer
        // reaches its start; not inside a UTF-8 character.
        size_t nKeep = std::min(m_strProgress.size(), size_t(std::max(m_nColumns - 1, 1)));
        while (nKeep < m_strProgress.size() && nKeep > 0 &&
               (static_cast<unsigned char>(m_strProgress[nKeep]) & 0xC0) == 0x80)
            --nKeep;
        m_strProgress.resize(nKeep);
        m_err << CLEAR_LINE << m_strProgress << std::flush;
    }
    void EndProgress() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_strProgress.empty()) m_err << CLEAR_LINE << std::flush;
        m_strProgress.clear();
        m_nTotal = 0;
    }

private:
    static constexpr const char* CLEAR_LINE = "\r\x1b[K";

    void Print(std::ostream& s, const std::string& strLine) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_strProgress.empty()) m_err << CLEAR_LINE << std::flush;
        WriteEscaped(s, strLine);
        s << '\n' << std::flush;
        if (!m_strProgress.empty()) m_err << m_strProgress << std::flush;
    }
    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_bOutIsData = false;
    size_t m_nTotal = 0;  // 0: no progress shown
    size_t m_nStarted = 0;
    int m_nColumns = 80;
    std::string m_strProgress;  // as on the terminal now
};

// Answers "Open Bitmap As" and "Save As" from the command line, as a user
// would in the application; the messages it records go to the console when
// the file is done.
class CConvertUi : public CScriptedUi {
public:
    explicit CConvertUi(const CONVERTOPTIONS& options) : m_options(options) {}
    INT_PTR RunDialog(UINT nIDTemplate, std::vector<RADIOGROUP>& radios) override {
        m_dialogsShown.push_back(nIDTemplate);
        int nValue = -1;
        if (nIDTemplate == IDD_BITMAPTYPE) nValue = m_options.nBitmapType;
        if (nIDTemplate == IDD_SAVEDEPTH) nValue = m_options.bSave24Bit ? 1 : 0;
        if (nValue >= 0 && !radios.empty()) radios.front().nValue = nValue;
        return IDOK;
    }

private:
    const CONVERTOPTIONS& m_options;
};

// Two names of one file give the same key: its device and inode when it
// exists (hard links, ./a.bmp and a.bmp, links), else its absolute path as
// it will be when made.
std::string SameFileKey(const std::string& strPath) {
    // Built up with +=: GCC 12 warns falsely on "literal" + string.
    std::string strKey;
    struct stat st;
    if (::stat(strPath.c_str(), &st) == 0) {
        strKey += 'i';
        strKey += std::to_string(st.st_dev);
        strKey += ':';
        strKey += std::to_string(st.st_ino);
        return strKey;
    }
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(strPath, ec), ec);
    strKey += 'p';
    strKey += ec ? fs::absolute(strPath, ec).lexically_normal().string() : p.string();
    return strKey;
}

// Under a limit of address space, every worker thread's own heap arena
// would reserve 64 MiB of it, room the pictures need: the workers share the
// process's one heap instead. Without a limit the arenas spare them the lock.
void ShareHeapUnderLimit() {
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        ::mallopt(M_ARENA_MAX, 1);
}

// Whether a save to strPath writes the file standard output has open, under
// whatever name (/dev/stdout, /proc/self/fd/1, a link to either, the file
// itself). A character device other than a terminal (/dev/null) takes no
// lines anyway.
bool IsStandardOutput(const std::string& strPath) {
    struct stat out, st;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(strPath.c_str(), &st) != 0) return false;
    if (out.st_dev != st.st_dev || out.st_ino != st.st_ino) return false;
    return !S_ISCHR(out.st_mode) || ::isatty(STDOUT_FILENO);
}

// The squared error of the texture's picture against a source picture of
// the format: block by block from the index map and the codebook, so the
// picture need not be decoded.
template <int FORMAT>
std::uint64_t SquaredError(const BYTE* pSource, const CPelmorDoc& texture) {
    const size_t nWidth = texture.m_header.width, nHeight = texture.m_header.height;
    RGB8 wide[256][4];
    for (int k = 0; k < 256; ++k) {
        for (int t = 0; t < 4; ++t) wide[k][t] = Rgb565ToRgb8(texture.m_codebook[k][t]);
    }
    std::uint64_t nSum = 0;
    for (size_t by = 0; by < nHeight / 2; ++by) {
        const BYTE* pIndices = texture.m_pIndexMap + by * (nWidth / 2);
        for (size_t bx = 0; bx < nWidth / 2; ++bx) {
            const RGB8* pEntry = wide[pIndices[bx]];
            // Texels 0 and 1 are the lower row of the block, as decoded.
            for (int t = 0; t < 4; ++t) {
                const size_t i = (2 * by + t / 2) * nWidth + 2 * bx + t % 2;
                nSum += SquaredDifference(PixelRgb8<FORMAT>(pSource, i), pEntry[t]);
            }
        }
    }
    return nSum;
}

// The application's Open, then Compress or nothing, then Save. The
// documents show their own messages; *pdPsnr is set for a compression.
bool ConvertDocuments(const CONVERTJOB& job, const CONVERTOPTIONS& options, double* pdPsnr) {
    CPelmorDoc source;
    const bool bOpened = job.nInput == FILETYPE_PNG ? OpenPngDocument(source, job.strInput.c_str())
                                                    : source.OnOpenDocument(job.strInput.c_str());
    if (!bOpened) return false;
    source.SetPathName(job.strInput.c_str(), TRUE);

    CPelmorDoc* pToSave = &source;
    std::unique_ptr<CPelmorDoc> pTexture;
    if (job.nInput != FILETYPE_VQT) {
        pTexture = std::make_unique<CPelmorDoc>();
        // A texture only saved as a texture file needs no decoded picture
        // (the PSNR is taken from its codebook and index map).
        const BOOL bNoPicture = job.nOutput == FILETYPE_VQT;
        CCompressHandOff handOff(&source, options.bMipmap, options.nQuality, bNoPicture);
        if (!pTexture->OnNewDocument()) return false;
        pToSave = pTexture.get();
        if (options.bStats) *pdPsnr = PicturePsnr(source, *pToSave);
    }

    if (job.nOutput == FILETYPE_PNG) return SavePngDocument(*pToSave, job.strOutput.c_str());
    // The depth counts as chosen, so neither the depth dialog nor the
    // 16-bit warning interrupts a batch.
    CSaveChoices choices(job.nOutput == FILETYPE_BMP, options.bSave24Bit);
    return pToSave->OnSaveDocument(job.strOutput.c_str());
}

enum CONVERTRESULT { CONVERTED, FAILED, OUT_OF_MEMORY };

// Converts one file and says how it went on the console. With bMayRetry, a
// file that ran short of memory says nothing and returns OUT_OF_MEMORY, to
// be tried again when the files beside it are done.
CONVERTRESULT ConvertFileOrThrow(const CONVERTJOB& job, const CONVERTOPTIONS& options,
                                 CConsole& console, bool bMayRetry) {
    CConvertUi ui(options);
    const auto start = std::chrono::steady_clock::now();
    double dPsnr = NAN;
    bool bOk = false;
    std::vector<std::string> errors;
    (void)TakeAllocationFailure();
    {
        CUiService* pOldUi = AfxSetUi(&ui);
        // The command boundary: memory running out ends this file, not the run.
        try {
            bOk = ConvertDocuments(job, options, &dPsnr);
        } catch (const std::bad_alloc&) {
            NoteAllocationFailure();
        } catch (const std::exception& e) {
            errors.push_back(std::string("could not be converted: ") + e.what());
        } catch (...) {
            errors.push_back("could not be converted");
        }
        AfxSetUi(pOldUi);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (!bOk && TakeAllocationFailure()) {
        if (bMayRetry) return OUT_OF_MEMORY;
        // The documents' own words say which allocation failed, where they had any.
        if (ui.m_messages.empty()) throw std::bad_alloc();
    }

    for (const auto& message : ui.m_messages) console.Err(job.strInput + ": " + message.strText);
    for (const std::string& strError : errors) console.Err(job.strInput + ": " + strError);
    if (!bOk) {
        // A failure the documents did not report themselves (a bit count the
        // reader does not take, for one) still gets a line.
        if (ui.m_messages.empty() && errors.empty())
            console.Err(job.strInput + ": could not be converted");
        return FAILED;
    }
    if (options.bQuiet) return CONVERTED;
    std::string strLine = job.strInput + " -> " + job.strOutput;
    if (options.bStats) {
        std::error_code ec;
        const auto nSize = fs::file_size(job.strOutput, ec);
        char szPsnr[32] = "";
        if (std::isinf(dPsnr)) {
            std::snprintf(szPsnr, sizeof szPsnr, "PSNR inf dB, ");
        } else if (!std::isnan(dPsnr)) {
            std::snprintf(szPsnr, sizeof szPsnr, "PSNR %.2f dB, ", dPsnr);
        }
        char szStats[128];
        std::snprintf(szStats, sizeof szStats, ": %s%llu bytes, %lld ms", szPsnr,
                      static_cast<unsigned long long>(ec ? 0 : nSize), static_cast<long long>(ms));
        strLine += szStats;
    }
    console.Out(strLine);
    return CONVERTED;
}

// The same, where no allocation can end the run: a file that finds no
// memory anywhere on its way (its documents, its messages, its report) is
// tried again later, or gets its one line said without allocating.
CONVERTRESULT ConvertFile(const CONVERTJOB& job, const CONVERTOPTIONS& options, CConsole& console,
                          bool bMayRetry) noexcept {
    try {
        return ConvertFileOrThrow(job, options, console, bMayRetry);
    } catch (...) {
        if (bMayRetry) return OUT_OF_MEMORY;
        console.ErrNoMemory(job.strInput, "not enough memory");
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
    CWorkers(unsigned nWanted, void (*pfnWork)(void*), void* pContext)
        : m_pfnWork(pfnWork), m_pContext(pContext) {
        try {
            m_threads.reserve(nWanted);
        } catch (const std::bad_alloc&) {
            return;
        }
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) return;
        pthread_attr_setstacksize(&attr, STACK_BYTES);
        for (unsigned t = 0; t < nWanted; ++t) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, Run, this) != 0) break;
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
    static void* Run(void* pThis) {
        const auto* p = static_cast<CWorkers*>(pThis);
        p->m_pfnWork(p->m_pContext);
        return nullptr;
    }
    void (*m_pfnWork)(void*);
    void* m_pContext;
    std::vector<pthread_t> m_threads;
};

}  // namespace

double PicturePsnr(const CPelmorDoc& source, const CPelmorDoc& texture) {
    const size_t nWidth = size_t(source.GetWidth()), nHeight = size_t(source.GetHeight());
    if (nWidth == 0 || nHeight == 0 || nWidth % 2 || nHeight % 2 ||
        source.GetDocKind() != DOC_BITMAP || texture.GetDocKind() != DOC_TEXTURE ||
        nWidth != size_t(texture.GetWidth()) || nHeight != size_t(texture.GetHeight()) ||
        !source.GetBits() || !texture.m_pIndexMap) {
        return NAN;
    }
    std::uint64_t nSum = 0;
    switch (source.m_nPixelFormat) {
        case PF_RGB888:
            nSum = SquaredError<PF_RGB888>(source.GetBits(), texture);
            break;
        case PF_RGB1555:
            nSum = SquaredError<PF_RGB1555>(source.GetBits(), texture);
            break;
        default:
            nSum = SquaredError<PF_RGB565>(source.GetBits(), texture);
            break;
    }
    return PsnrOfSquaredError(nSum, 3 * nWidth * nHeight);
}

int RunConvert(const CONVERTOPTIONS& options, std::ostream& out, std::ostream& err) {
    CConsole console(out, err);
    ShareHeapUnderLimit();

    // Each file once, however often or under whichever name it was given.
    std::vector<std::string> inputs;
    std::unordered_set<std::string> inputKeys;
    for (const std::string& strInput : options.inputs) {
        if (inputKeys.insert(SameFileKey(strInput)).second) inputs.push_back(strInput);
    }

    std::error_code ec;
    const bool bOutputFolder =
        !options.strOutput.empty() && fs::is_directory(options.strOutput, ec);
    if (inputs.size() > 1 && !options.strOutput.empty() && !bOutputFolder) {
        console.Err("pelmor-convert: with several files, --output must be an existing folder: " +
                    options.strOutput);
        return 2;
    }

    bool bFailed = false;
    std::vector<CONVERTJOB> jobs;
    std::unordered_map<std::string, size_t> outputKeys;  // key: the job writing it
    for (const std::string& strInput : inputs) {
        CONVERTJOB job;
        job.strInput = strInput;
        job.nInput = FileTypeOfName(strInput.c_str());
        if (job.nInput == FILETYPE_NONE) {
            console.Err(strInput + ": not a .bmp, .png or .vqt file");
            bFailed = true;
            continue;
        }
        switch (options.nTarget) {
            case TARGET_VQT:
                job.nOutput = FILETYPE_VQT;
                break;
            case TARGET_BMP:
                job.nOutput = FILETYPE_BMP;
                break;
            case TARGET_PNG:
                job.nOutput = FILETYPE_PNG;
                break;
            default:
                job.nOutput = job.nInput == FILETYPE_VQT ? FILETYPE_BMP : FILETYPE_VQT;
                break;
        }
        const char* pszEnd = job.nOutput == FILETYPE_VQT   ? "vqt"
                             : job.nOutput == FILETYPE_BMP ? "bmp"
                                                           : "png";
        if (bOutputFolder) {
            job.strOutput = (fs::path(options.strOutput) /
                             WithLastThree(fs::path(strInput).filename().string(), pszEnd).str())
                                .string();
        } else if (!options.strOutput.empty()) {
            job.strOutput = options.strOutput;
        } else {
            job.strOutput = WithLastThree(strInput, pszEnd).str();
        }

        // Outputs are written while other files are read: none may replace
        // an input of this run, nor be written by two jobs at once.
        std::string strKey = SameFileKey(job.strOutput);
        if (inputKeys.count(strKey)) {
            console.Err(strInput + ": not converted: the output " + job.strOutput +
                        " is one of the input files");
            bFailed = true;
            continue;
        }
        const auto [it, bNew] = outputKeys.emplace(std::move(strKey), jobs.size());
        if (!bNew) {
            console.Err(strInput + ": not converted: " + job.strOutput +
                        " is already the output of " + jobs[it->second].strInput);
            bFailed = true;
            continue;
        }
        jobs.push_back(std::move(job));
    }

    // Data on standard output: no line may land among its bytes.
    for (const CONVERTJOB& job : jobs) {
        if (IsStandardOutput(job.strOutput)) console.OutIsData();
    }

    unsigned nThreads = options.nJobs > 0 ? unsigned(options.nJobs)
                                          : std::max(1u, std::thread::hardware_concurrency());
    nThreads = std::min<unsigned>(nThreads, static_cast<unsigned>(jobs.size()));
    std::atomic<size_t> nNext{0};
    std::atomic<bool> bJobFailed{false};
    // A batch runs each file on one core, as many side by side as -j says,
    // so a run never takes more cores than it was given; only a lone file
    // spreads its design over every core.
    if (jobs.size() > 1) CVQThreads::LimitShared(0);
    if (options.nProgressColumns > 0 && !options.bQuiet && jobs.size() > 1) {
        console.StartProgress(jobs.size(), options.nProgressColumns);
    }
    std::mutex retryLock;
    // Files that ran short of memory beside others; room for all of them is
    // made now, so that noting one never needs memory.
    std::vector<size_t> retries;
    retries.reserve(jobs.size());
    struct BATCH {
        std::vector<CONVERTJOB>& jobs;
        const CONVERTOPTIONS& options;
        CConsole& console;
        std::atomic<size_t>& nNext;
        std::atomic<bool>& bJobFailed;
        std::mutex& retryLock;
        std::vector<size_t>& retries;
        bool bMayRetry;
    } batch{jobs, options, console, nNext, bJobFailed, retryLock, retries, nThreads > 1};
    const auto work = [](void* pBatch) {
        BATCH& b = *static_cast<BATCH*>(pBatch);
        for (size_t i; !GetStopSignal() && (i = b.nNext++) < b.jobs.size();) {
            try {
                b.console.Progress(b.jobs[i].strInput);
            } catch (const std::bad_alloc&) {
                // Only the progress line is lost.
            }
            const CONVERTRESULT nResult = ConvertFile(b.jobs[i], b.options, b.console, b.bMayRetry);
            if (nResult == OUT_OF_MEMORY) {
                std::lock_guard<std::mutex> lock(b.retryLock);
                b.retries.push_back(i);
            } else if (nResult == FAILED) {
                b.bJobFailed = true;
            }
        }
    };
    {
        // This thread is one of the workers.
        CWorkers workers(nThreads > 1 ? nThreads - 1 : 0, work, &batch);
        work(&batch);
    }
    // One at a time now, with the memory the others had given back to the
    // system: freed pages of the heap are returned, not only kept for reuse.
    if (!retries.empty()) ::malloc_trim(0);
    std::sort(retries.begin(), retries.end());
    for (size_t i : retries) {
        if (GetStopSignal()) break;
        if (ConvertFile(jobs[i], options, console, false) != CONVERTED) bJobFailed = true;
    }
    console.EndProgress();
    return bFailed || bJobFailed ? 1 : 0;
}
