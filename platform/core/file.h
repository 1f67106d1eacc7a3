#pragma once
// Files for the readers and writers, on POSIX descriptors.
//
// A read or write that moves fewer bytes than asked reports FALSE with the
// count it did move, so callers treat a short transfer as a failure.
// Opening for reading accepts regular files only (a folder fails to open).
// CSafeSaveFile writes to a temporary file beside the target and renames it
// over the target only on Commit(), so a failed or abandoned save leaves
// whatever stood at the path untouched.

#include "platform/core/afx.h"

typedef int HANDLE;
constexpr HANDLE INVALID_HANDLE_VALUE = -1;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Opens an existing regular file for sequential reading.
HANDLE OpenFileForRead(const char* pszPath);
// Reads until nBytes have arrived, end of file or an error.
BOOL ReadFile(HANDLE hFile, void* pBuffer, DWORD nBytes, DWORD* pnRead);
// Writes all nBytes or fails.
BOOL WriteFile(HANDLE hFile, const void* pBuffer, DWORD nBytes, DWORD* pnWritten);
// The file's size, or INVALID_FILE_SIZE when it cannot be read or is 4 GiB or more.
DWORD GetFileSize(HANDLE hFile);
BOOL CloseHandle(HANDLE hFile);
BOOL DeleteFileA(const char* pszPath);

class CSafeSaveFile {
public:
    CSafeSaveFile() = default;
    ~CSafeSaveFile();  // abandons an uncommitted file
    CSafeSaveFile(const CSafeSaveFile&) = delete;
    CSafeSaveFile& operator=(const CSafeSaveFile&) = delete;

    // Creates the temporary file in the target's folder. FALSE when it cannot
    // be created (missing or read-only folder, target is a folder, ...).
    BOOL Create(const char* pszTargetPath);
    HANDLE GetHandle() const { return m_hFile; }
    BOOL Write(const void* pBuffer, DWORD nBytes);
    // Flushes, closes and renames the temporary file over the target.
    BOOL Commit();
    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    char* m_pszTempPath = nullptr;
    char* m_pszTargetPath = nullptr;
};
