#pragma once
// Which files a pelmor-convert run converts, and into what: inputs given
// once each (under any name or hard link), folders walked with -r, each
// output named and its kind chosen, and everything that must not be done
// found before anything is converted: an output that is an input, two
// inputs with one output, a picture the default name would replace. What
// only the run itself can show (a folder made, a link it lets through) is
// settled by COutputClaims as each file is written.

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/pelmordoc.h"

struct CONVERTOPTIONS;
class CStandardInput;

struct CONVERTJOB {
    std::size_t nRecord;    // the file's place in the run, for its JSON record
    std::string strInput;   // as given, or as found below a folder; "-": standard input
    std::string strOutput;  // "-": standard output
    std::string strFolder;  // to create before the save (a tree's), or empty
    FILETYPE nInput;
    FILETYPE nOutput;
};

// A file found or given that is not converted, with the reason.
struct REFUSAL {
    std::size_t nRecord;
    std::string strInput;
    std::string strOutput;  // empty when none was named
    std::string strMessage;
    // Found by a walk and passed over (inside the output folder, a second
    // name of a file met before): said, but not a failure.
    bool bSkipped;
};

struct CONVERTPLAN {
    std::vector<CONVERTJOB> jobs;
    std::vector<REFUSAL> refusals;  // failures and skips
    std::size_t nFiles = 0;         // jobs and refusals: the records of the run
    // Not empty: the command line asks for what cannot be (exit status 2),
    // and nothing is converted.
    std::string strUsageError;
};

CONVERTPLAN PlanConversions(const CONVERTOPTIONS& options, CStandardInput& standardInput);

// The kind's three characters: "vqt", "bmp" or "png".
const char* KindName(FILETYPE nType);

// Whether names in the open folder fdFolder that differ only in case name
// one file: a folder marked case-insensitive (ext4, f2fs and tmpfs with
// casefold), or on FAT or exFAT.
bool FolderFoldsCase(int fdFolder);

// The outputs the run's files write, each told apart as the file system
// will have it once its folder exists: by the device and inode of the folder
// the save writes in (after the links it follows) and the name there, folded
// where the folder folds case. Two jobs that meet through a link made
// during the run, or through names a case-insensitive folder folds alike,
// have one key. Character devices are not claimed. Any thread.
class COutputClaims {
public:
    explicit COutputClaims(bool (*pfnFoldsCase)(int) = FolderFoldsCase)
        : m_pfnFoldsCase(pfnFoldsCase) {}
    // Job nJob, converting strInput, is about to write strOutput, whose
    // folder exists: true when no other job has claimed that file (again
    // true for nJob itself), else false with the other's input in *pstrOther.
    bool Claim(const std::string& strOutput, std::size_t nJob, const std::string& strInput,
               std::string* pstrOther);

private:
    std::string KeyOf(const std::string& strOutput);
    bool (*m_pfnFoldsCase)(int);
    std::mutex m_mutex;
    std::unordered_map<std::string, bool> m_folderFolds;  // by the folder's device and inode
    struct CLAIM {
        std::size_t nJob;
        std::string strInput;
    };
    std::unordered_map<std::string, CLAIM> m_claims;
};
