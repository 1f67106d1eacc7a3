#pragma once
// Which files a pelmor-convert run converts, and into what: inputs given
// once each (under any name or hard link), folders walked with -r, each
// output named and its kind chosen, and everything that must not be done
// found before anything is converted: an output that is an input, two
// inputs with one output, a picture the default name would replace.

#include <cstddef>
#include <string>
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
};

struct CONVERTPLAN {
    std::vector<CONVERTJOB> jobs;
    std::vector<REFUSAL> refusals;
    std::size_t nFiles = 0;  // jobs and refusals: the records of the run
    // Not empty: the command line asks for what cannot be (exit status 2),
    // and nothing is converted.
    std::string strUsageError;
};

CONVERTPLAN PlanConversions(const CONVERTOPTIONS& options, CStandardInput& standardInput);

// The kind's three characters: "vqt", "bmp" or "png".
const char* KindName(FILETYPE nType);
