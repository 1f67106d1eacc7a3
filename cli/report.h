#pragma once
// What the converter says of each file: what became of it (FILEREPORT), its
// line (with --stats its PSNR, size and time) and its JSON record, every
// figure the one compress/figures.h gives; and the record of a file the plan
// refused or skipped.

#include <string>
#include <vector>

#include "cli/plan.h"
#include "compress/figures.h"

struct CONVERTOPTIONS;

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

// "in.bmp -> in.vqt", with bStats ": PSNR 33.12 dB, 10260 bytes, 12 ms".
std::string TextLine(const CONVERTJOB& job, const FILEREPORT& report, bool bStats);
// The --json record of a file converted or failed.
std::string JsonRecord(const CONVERTJOB& job, const FILEREPORT& report,
                       const CONVERTOPTIONS& options);
// The --json record of a file the plan refused or skipped.
std::string RefusalRecord(const REFUSAL& refusal);
