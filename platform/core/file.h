#pragma once
// Files for the readers and writers, on POSIX descriptors.
//
// A read or write that moves fewer bytes than asked reports FALSE with the
// count it did move, so callers treat a short transfer as a failure.
// Opening for reading accepts regular files only, and never waits: a FIFO,
// socket, device or folder fails at once, with a reason for the message.
// CSafeSaveFile replaces a regular file only by renaming a whole temporary
// file over it, so a failed or abandoned save leaves whatever stood at the
// path untouched; see the class for links, devices and FIFOs.

#include <string>

#include "platform/core/afx.h"

typedef int HANDLE;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Opens an existing regular file for sequential reading.
HANDLE OpenFileForRead(const char* pszPath);
// Why the last OpenFileForRead of this thread failed, in a few words for a
// message ("No such file or directory", "not a regular file", ...).
const char* GetOpenErrorText();
// Reads until nBytes have arrived, end of file or an error.
BOOL ReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pnRead);
// Moves the read position to dwOffset bytes from the start.
BOOL SeekFile(HANDLE hFile, DWORD dwOffset);
// Writes all nBytes or fails.
BOOL WriteFile(HANDLE hFile, const void* pBuffer, DWORD nBytes, DWORD* pnWritten);
// The file's size, or INVALID_FILE_SIZE when it cannot be read or is 4 GiB or more.
DWORD GetFileSize(HANDLE hFile);
BOOL CloseHandle(HANDLE hFile);

// Removes the temporary file of every save in progress on any thread, then
// ends the process at once with nStatus. Completed saves stay: a rename in
// progress finishes first. Not for signal handlers: call it from a thread
// that waits for the signals.
[[noreturn]] void AbandonSavesAndExit(int nStatus);

// A save to a path:
// - a regular file, or nothing: a temporary file beside it, renamed over it
//   on Commit(); a replaced file keeps its mode, owner and group;
// - a symbolic link: the same for the file the link leads to, so the link
//   stays a link (a dangling link gets its target created);
// - a character device or a FIFO: written directly (-o /dev/null works);
// - anything else (folder, socket, block device): refused by Create().
class CSafeSaveFile {
public:
    CSafeSaveFile();
    ~CSafeSaveFile();  // abandons an uncommitted file
    CSafeSaveFile(const CSafeSaveFile&) = delete;
    CSafeSaveFile& operator=(const CSafeSaveFile&) = delete;

    // FALSE when the file cannot be created (missing or read-only folder,
    // a folder at the path, a FIFO that no reader opens in time, ...).
    BOOL Create(const char* pszTargetPath);
    BOOL Write(const void* pBuffer, DWORD nBytes);
    // Flushes, closes and renames the temporary file over the target.
    BOOL Commit();
    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

private:
    friend void AbandonSavesAndExit(int nStatus);
    void Unlist();  // under the save lock: off the list, paths forgotten

    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    std::string m_strTempPath;    // empty when writing directly, or when idle
    std::string m_strTargetPath;  // the file the temporary one replaces
    // Saves with a temporary file on disk, for AbandonSavesAndExit.
    CSafeSaveFile* m_pPrevSave = nullptr;
    CSafeSaveFile* m_pNextSave = nullptr;
};
