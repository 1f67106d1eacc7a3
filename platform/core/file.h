#pragma once
// Files for the readers and writers, on POSIX descriptors.
//
// A read or write that moves fewer bytes than asked reports FALSE with the
// count it did move, so callers treat a short transfer as a failure.
// Opening for reading accepts regular files only, and never waits: a FIFO,
// socket, device or folder fails at once, with a reason for the message.
// CSafeSaveFile replaces a regular file only with a whole new file, so a
// failed, abandoned or killed save leaves whatever stood at the path
// untouched; see the class for links, devices and FIFOs.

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
// - a regular file, or nothing: a new file beside it, given the target's
//   name on Commit(); a replaced file keeps its mode, owner and group.
//   Where the file system allows it the new file has no name at all until
//   it is whole, so even a killed save leaves nothing behind; elsewhere it
//   is a temporary "name.pelmor-XXXXXX" that an abandoned save removes;
// - a symbolic link: the same for the file the link leads to, so the link
//   stays a link (a dangling link gets its target created). A link in a
//   world-writable sticky folder (/tmp) is followed only when it belongs to
//   this process's user or to the folder's owner, as the kernel's own rule
//   for such folders has it;
// - a character device or a FIFO: written directly (-o /dev/null works);
// - anything else (folder, socket, block device): refused by Create().
// After a failure GetErrorText() says why, for the message.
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
    // Flushes the new file and puts it in the target's place.
    BOOL Commit();
    // Drops the new file; the target is left as it was.
    void Abandon();

    // The path given to the last Create().
    const std::string& GetPath() const { return m_strGivenPath; }
    // Why the last Create(), Write() or Commit() failed: the system's error
    // number, or 0 when it failed for a reason of its own (see the text) or
    // did not fail.
    int GetError() const { return m_nError; }
    // The same in a few words ("Permission denied", "No space left on
    // device", ...); empty when nothing failed.
    const std::string& GetErrorText() const { return m_strError; }

private:
    friend void AbandonSavesAndExit(int nStatus);
    enum SAVEMODE {
        SAVE_IDLE,
        SAVE_DIRECT,   // a device or FIFO, written in place
        SAVE_NAMED,    // a temporary file with a name, renamed over the target
        SAVE_UNNAMED,  // a file with no name yet, linked in on Commit()
    };
    BOOL Fail(int nError);
    BOOL Fail(const char* pszWhy);
    BOOL CommitUnnamed();
    void List();    // under the save lock: on the list of names to remove
    void Unlist();  // under the save lock: off the list, temporary name forgotten

    SAVEMODE m_nMode = SAVE_IDLE;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    bool m_bTargetIsNew = false;  // nothing stood at the target at Create()
    std::string m_strGivenPath;
    std::string m_strTempPath;    // the temporary name while one exists
    std::string m_strTargetPath;  // the file the new one replaces
    int m_nError = 0;
    std::string m_strError;
    // Saves with a temporary name on disk, for AbandonSavesAndExit.
    CSafeSaveFile* m_pPrevSave = nullptr;
    CSafeSaveFile* m_pNextSave = nullptr;
};

// The file a CSafeSaveFile created on pszPath writes: the end of the path's
// chain of symbolic links, which need not exist yet; pszPath itself where
// the save would refuse a link or write in place a name only the kernel can
// follow (/dev/stdout).
std::string GetSaveTarget(const char* pszPath);

// For tests: false makes every save use a named temporary file, as on a file
// system without unnamed files. The default is true.
void AllowUnnamedSaveFiles(bool bAllow);
