#include "cli/plan.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "cli/options.h"
#include "cli/readmessage.h"
#include "cli/streams.h"
#include "files/readstatus.h"
#include "platform/core/file.h"

namespace fs = std::filesystem;

namespace {

std::string InodeKey(const struct stat& st) {
    // Built up with +=: GCC 12 warns falsely on "literal" + string.
    std::string strKey;
    strKey += 'i';
    strKey += std::to_string(st.st_dev);
    strKey += ':';
    strKey += std::to_string(st.st_ino);
    return strKey;
}

// Two names of one file give the same key: its device and inode when it
// exists (hard links, ./a.bmp and a.bmp, links), else its absolute path as
// it will be when made.
std::string SameFileKey(const std::string& strPath) {
    struct stat st;
    if (::stat(strPath.c_str(), &st) == 0) return InodeKey(st);
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(strPath, ec), ec);
    std::string strKey;
    strKey += 'p';
    strKey += ec ? fs::absolute(strPath, ec).lexically_normal().string() : p.string();
    return strKey;
}

// The key of a standard stream ("-"): the file or pipe the descriptor has
// open, which a save could reach under another name (its own, /dev/stdin,
// /proc/self/fd/0) and replace. A terminal or device is no file to keep:
// it gets pszOther.
std::string StreamKey(int fd, const char* pszOther) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) return InodeKey(st);
    return pszOther;
}

std::string InputKey(const std::string& strInput) {
    return strInput == STANDARD_STREAM ? StreamKey(STDIN_FILENO, STANDARD_STREAM)
                                       : SameFileKey(strInput);
}

// strName with every letter in lower case, as a case-insensitive folder
// compares it: UTF-8 characters by the C library's Unicode case mapping,
// bytes that are not UTF-8 as they are.
std::string FoldCase(const std::string& strName) {
    static const locale_t s_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    std::string strFolded;
    // The locale of this thread alone, for the length of the loop.
    const locale_t old = s_utf8 ? ::uselocale(s_utf8) : locale_t(nullptr);
    std::mbstate_t in{}, out{};
    for (size_t i = 0; i < strName.size();) {
        wchar_t ch = 0;
        const size_t nIn = std::mbrtowc(&ch, strName.data() + i, strName.size() - i, &in);
        char bytes[MB_LEN_MAX];
        // nIn is 1 to the bytes left for a character; 0 (a NUL), -2 and -1
        // (no whole UTF-8 character) wrap past them.
        const size_t nOut = nIn - 1 < strName.size() - i && s_utf8
                                ? std::wcrtomb(bytes, wchar_t(std::towlower(wint_t(ch))), &out)
                                : size_t(-1);
        if (nOut == size_t(-1)) {
            const char c = strName[i++];
            strFolded += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            in = out = std::mbstate_t{};
            continue;
        }
        strFolded.append(bytes, nOut);
        i += nIn;
    }
    if (old) ::uselocale(old);
    return strFolded;
}

// A regular file at strPath (after links) that this process may not write:
// a save, which only needs the folder, could replace it all the same.
bool IsWriteProtected(const std::string& strPath) {
    struct stat st;
    return ::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::faccessat(AT_FDCWD, strPath.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// A file to convert: given, or found below the folder strRoot.
struct FOUND {
    std::string strInput;
    std::string strRoot;     // empty: given by name
    std::string strMessage;  // not empty: refused as found (a folder that cannot be read)
    std::string strSkip;     // not empty: found, and why it is not converted
    bool bLink = false;      // found as a symbolic link
};

FILETYPE TargetType(int nTarget) {
    switch (nTarget) {
        case TARGET_VQT:
            return FILETYPE_VQT;
        case TARGET_BMP:
            return FILETYPE_BMP;
        case TARGET_PNG:
            return FILETYPE_PNG;
    }
    return FILETYPE_NONE;
}

constexpr char INSIDE_THE_OUTPUT[] = "inside the output folder";

// Every file of the kinds wanted below strRoot, in name order. Links to
// folders are not followed (no loops, no leaving the tree); links to files
// are. Files below the folder pOutput (the output folder, when it lies
// inside) are found to be skipped. A folder that cannot be read is
// reported, and the walk goes on.
void Walk(const std::string& strRoot, bool bDecoding, const struct stat* pOutput,
          std::vector<FOUND>* pFound) {
    struct WALKED {
        fs::path path;
        bool bInOutput, bLink;
        bool operator<(const WALKED& other) const { return path < other.path; }
    };
    std::vector<WALKED> files;
    std::vector<std::pair<fs::path, bool>> folders{{fs::path(strRoot), false}};
    std::vector<FOUND> unreadable;
    while (!folders.empty()) {
        const auto [folder, bInOutput] = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code ecEntry;
            if (entry.is_symlink(ecEntry) && entry.is_directory(ecEntry)) continue;
            if (entry.is_directory(ecEntry)) {
                struct stat st;
                const bool bOutput = pOutput && ::stat(entry.path().c_str(), &st) == 0 &&
                                     st.st_dev == pOutput->st_dev && st.st_ino == pOutput->st_ino;
                folders.push_back({entry.path(), bInOutput || bOutput});
            } else if (entry.is_regular_file(ecEntry)) {
                const FILETYPE nType = FileTypeOfName(entry.path().filename().c_str());
                if (bDecoding ? nType == FILETYPE_VQT
                              : nType != FILETYPE_NONE && nType != FILETYPE_VQT)
                    files.push_back({entry.path(), bInOutput, entry.is_symlink(ecEntry)});
            }
        }
        if (ec)
            unreadable.push_back(
                {folder.string(), strRoot, "cannot read the folder: " + ec.message(), "", false});
    }
    std::sort(files.begin(), files.end());
    for (const WALKED& f : files)
        pFound->push_back(
            {f.path.string(), strRoot, "", f.bInOutput ? INSIDE_THE_OUTPUT : "", f.bLink});
    pFound->insert(pFound->end(), unreadable.begin(), unreadable.end());
}

}  // namespace

bool FolderFoldsCase(int fdFolder) {
    // The ioctl fills an int, whatever its declared argument type says.
    int nFlags = 0;
    if (::ioctl(fdFolder, FS_IOC_GETFLAGS, &nFlags) == 0 && (nFlags & FS_CASEFOLD_FL)) return true;
    struct statfs st;
    return ::fstatfs(fdFolder, &st) == 0 &&
           (st.f_type == MSDOS_SUPER_MAGIC || st.f_type == EXFAT_SUPER_MAGIC);
}

std::string COutputClaims::KeyOf(const std::string& strOutput) {
    const fs::path target = GetSaveTarget(strOutput.c_str());
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return "";
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string strKey;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // No folder: the save fails, and the path is as good a key as any.
        std::error_code ec;
        strKey += 'p';
        strKey += fs::absolute(target, ec).lexically_normal().string();
        return strKey;
    }
    strKey = InodeKey(st);
    // A tree's many files share few folders: each is asked once.
    bool bFolds = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_folderFolds.find(strKey);
        if (it != m_folderFolds.end()) {
            bFolds = it->second;
        } else {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            bFolds = fd >= 0 && m_pfnFoldsCase(fd);
            if (fd >= 0) ::close(fd);
            m_folderFolds.emplace(strKey, bFolds);
        }
    }
    const std::string strName = target.filename().string();
    strKey += '/';
    strKey += bFolds ? FoldCase(strName) : strName;
    return strKey;
}

bool COutputClaims::Claim(const std::string& strOutput, size_t nJob, const std::string& strInput,
                          std::string* pstrOther) {
    std::string strKey = KeyOf(strOutput);
    if (strKey.empty()) return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto [it, bNew] = m_claims.emplace(std::move(strKey), CLAIM{nJob, strInput});
    if (bNew || it->second.nJob == nJob) return true;
    *pstrOther = it->second.strInput;
    return false;
}

const char* KindName(FILETYPE nType) {
    return nType == FILETYPE_VQT ? "vqt" : nType == FILETYPE_BMP ? "bmp" : "png";
}

CONVERTPLAN PlanConversions(const CONVERTOPTIONS& options, CStandardInput& standardInput) {
    CONVERTPLAN plan;
    const std::string& strOutput = options.strOutput;
    const bool bToStandardOutput = strOutput == STANDARD_STREAM;
    const FILETYPE nTarget = TargetType(options.nTarget);
    const bool bDecoding = nTarget == FILETYPE_BMP || nTarget == FILETYPE_PNG;

    std::error_code ec;
    struct stat outputFolder;
    const bool bOutputExists =
        !strOutput.empty() && !bToStandardOutput && ::stat(strOutput.c_str(), &outputFolder) == 0;
    const bool bOutputIsFolder = bOutputExists && S_ISDIR(outputFolder.st_mode);
    if (options.bRecursive && bOutputExists && !bOutputIsFolder) {
        plan.strUsageError = "with --recursive, --output must be a folder: " + strOutput;
        return plan;
    }

    // Each file once, however often or under whichever name it was given.
    // A walk reports every file it finds: one met before under another name
    // is skipped with that name. Within a walk a file's own names come
    // before symbolic links to it, each in name order.
    std::vector<FOUND> found;
    std::unordered_map<std::string, std::string> inputKeys;  // key: the first name
    for (const std::string& strInput : options.inputs) {
        if (options.bRecursive && strInput != STANDARD_STREAM && fs::is_directory(strInput, ec)) {
            std::vector<FOUND> below;
            Walk(strInput, bDecoding, bOutputIsFolder ? &outputFolder : nullptr, &below);
            for (const bool bLinks : {false, true}) {
                for (FOUND& f : below) {
                    if (f.bLink != bLinks || !f.strMessage.empty() || !f.strSkip.empty()) continue;
                    const auto [it, bNew] = inputKeys.emplace(InputKey(f.strInput), f.strInput);
                    if (!bNew) f.strSkip = "the same file as " + it->second;
                }
            }
            found.insert(found.end(), std::make_move_iterator(below.begin()),
                         std::make_move_iterator(below.end()));
        } else if (inputKeys.emplace(InputKey(strInput), strInput).second) {
            found.push_back({strInput, "", "", "", false});
        }
    }

    // Several files need a folder to go to, which -r makes when missing.
    const bool bFolder =
        bOutputIsFolder || (options.bRecursive && !strOutput.empty() && !bToStandardOutput);
    if (found.size() > 1 && !strOutput.empty() && !bFolder) {
        plan.strUsageError =
            bToStandardOutput
                ? "with several files, --output cannot be standard output"
                : "with several files, --output must be an existing folder: " + strOutput;
        return plan;
    }
    // A file's name may say what it is to be; then -t may only agree.
    const FILETYPE nNamed = strOutput.empty() || bFolder || bToStandardOutput
                                ? FILETYPE_NONE
                                : FileTypeOfName(strOutput.c_str());
    if (nTarget != FILETYPE_NONE && nNamed != FILETYPE_NONE && nTarget != nNamed) {
        plan.strUsageError =
            std::string("--to ") + KindName(nTarget) + " contradicts the output name " + strOutput;
        return plan;
    }

    plan.nFiles = found.size();
    std::unordered_map<std::string, size_t> outputKeys;  // key: the job writing it
    for (size_t n = 0; n < found.size(); ++n) {
        const FOUND& f = found[n];
        const auto refuse = [&](const std::string& strOut, const std::string& strMessage) {
            plan.refusals.push_back({n, f.strInput, strOut, strMessage, false});
        };
        if (!f.strMessage.empty()) {
            refuse("", f.strMessage);
            continue;
        }
        if (!f.strSkip.empty()) {
            plan.refusals.push_back({n, f.strInput, "", f.strSkip, true});
            continue;
        }
        CONVERTJOB job;
        job.nRecord = n;
        job.strInput = f.strInput;
        const bool bStandardInput = f.strInput == STANDARD_STREAM;
        if (bStandardInput) {
            std::string strError;
            job.nInput = standardInput.Kind(&strError);
            if (job.nInput == FILETYPE_NONE) {
                refuse("", strError);
                continue;
            }
        } else {
            job.nInput = PictureTypeOfFile(f.strInput.c_str());
            if (job.nInput == FILETYPE_NONE) {
                refuse("", std::string("neither its name nor its first bytes show its kind; ") +
                               KINDS_READ);
                continue;
            }
        }
        job.nOutput = nTarget != FILETYPE_NONE     ? nTarget
                      : nNamed != FILETYPE_NONE    ? nNamed
                      : job.nInput == FILETYPE_VQT ? FILETYPE_BMP
                                                   : FILETYPE_VQT;
        const char* pszEnd = KindName(job.nOutput);
        const bool bNamedByDefault = strOutput.empty();
        if (bToStandardOutput || (bNamedByDefault && bStandardInput)) {
            job.strOutput = STANDARD_STREAM;
        } else if (bFolder) {
            if (bStandardInput) {
                refuse("",
                       "standard input has no name for an output in a folder: use -o FILE or -o -");
                continue;
            }
            fs::path folder = strOutput;
            if (!f.strRoot.empty()) {
                folder /= fs::path(f.strInput).parent_path().lexically_relative(f.strRoot);
                folder = folder.lexically_normal();
            }
            job.strFolder = folder.string();
            job.strOutput =
                (folder / WithEnding(fs::path(f.strInput).filename().string(), pszEnd).str())
                    .string();
        } else if (!bNamedByDefault) {
            job.strOutput = strOutput;
        } else {
            job.strOutput = WithEnding(f.strInput, pszEnd).str();
        }

        // Texture bytes on a terminal are noise at best, commands at worst,
        // whichever name standard output is given.
        if (!options.bForce && ::isatty(STDOUT_FILENO) &&
            (job.strOutput == STANDARD_STREAM || IsStandardOutputPath(job.strOutput))) {
            refuse(job.strOutput,
                   "not converted: standard output is a terminal; redirect it, or --force");
            continue;
        }
        // Outputs are written while other files are read: none may replace
        // an input of this run, whatever its name or standard input's.
        const bool bToStream = job.strOutput == STANDARD_STREAM;
        if (inputKeys.count(bToStream ? StreamKey(STDOUT_FILENO, "")
                                      : SameFileKey(job.strOutput))) {
            refuse(job.strOutput,
                   std::string("not converted: ") +
                       (bToStream ? "standard output" : "the output " + job.strOutput) +
                       " is one of the input files");
            continue;
        }
        if (job.strOutput != STANDARD_STREAM) {
            // Nor may two jobs write one output at once.
            std::string strKey = SameFileKey(job.strOutput);
            // Nor a file made read-only, unasked: cp would not either.
            if (!options.bForce && IsWriteProtected(job.strOutput)) {
                refuse(job.strOutput, "not converted: " + job.strOutput +
                                          " is write-protected; --force replaces it");
                continue;
            }
            // A picture the user keeps is not replaced by a name they did not give.
            struct stat st;
            if (bNamedByDefault && !options.bForce && job.nOutput != FILETYPE_VQT &&
                ::lstat(job.strOutput.c_str(), &st) == 0) {
                refuse(job.strOutput,
                       "not converted: " + job.strOutput + " exists; --force replaces it");
                continue;
            }
            const auto [it, bNew] = outputKeys.emplace(std::move(strKey), plan.jobs.size());
            if (!bNew) {
                refuse(job.strOutput, "not converted: " + job.strOutput +
                                          " is already the output of " +
                                          plan.jobs[it->second].strInput);
                continue;
            }
        }
        plan.jobs.push_back(std::move(job));
    }
    return plan;
}
