#pragma once
// The standard streams as a conversion's input and output.
//
// Standard input is read whole, once, into a file in memory, so the readers
// get what they always get: a regular file they can size and seek. Its kind
// comes from its first bytes ("BM", the PNG signature, "0tqv"). A terminal
// is refused rather than waited on, and more than 1 GiB is refused; a pipe
// is waited on until its writer closes it, non-blocking or not.
//
// An output to standard output is saved into a file in memory first and
// copied to the stream once whole, so a conversion that fails writes none
// of it, and the stream is written where it stands (a pipe, or a file
// appended to).

#include <cstdint>
#include <iosfwd>
#include <string>

#include "document/pelmordoc.h"
#include "platform/core/file.h"

// Whether a save to strPath writes the file standard output has open, under
// whatever name (/dev/stdout, /proc/self/fd/1, a link to either, the file's
// or the terminal's own name). A character device other than a terminal
// (/dev/null) does not count: it takes no lines anyway.
bool IsStandardOutputPath(const std::string& strPath);

class CStandardInput {
public:
    CStandardInput() = default;
    ~CStandardInput();
    CStandardInput(const CStandardInput&) = delete;
    CStandardInput& operator=(const CStandardInput&) = delete;

    // Reads standard input if not yet done; FILETYPE_NONE with *pstrError
    // when it cannot be read or is of no kind the converter reads.
    FILETYPE Kind(std::string* pstrError);
    // A handle of its own on the bytes, at their start (any thread, once
    // Kind or Open has read them); INVALID_HANDLE_VALUE with *pstrError.
    HANDLE Open(std::string* pstrError);

private:
    bool Load(std::string* pstrError);
    int m_fd = -1;
    bool m_bLoaded = false;
    std::string m_strError;
};

class CStandardOutput {
public:
    CStandardOutput() = default;
    ~CStandardOutput();
    CStandardOutput(const CStandardOutput&) = delete;
    CStandardOutput& operator=(const CStandardOutput&) = delete;

    // A fresh, empty file in memory; false when none can be made.
    bool Create();
    // The path a document saves to, to fill it.
    std::string GetSavePath() const;
    // Copies what was saved to out; false when the stream fails. *pnBytes: the count.
    bool CopyTo(std::ostream& out, std::uint64_t* pnBytes);

private:
    int m_fd = -1;
};
