#pragma once
// The folders the Open and Save dialogs start in: the last one a file was
// chosen in with each, kept in the settings (section "Settings", entries
// "OpenFolder" and "SaveFolder") from one run to the next. A folder that
// has gone since is forgotten.

#include "platform/core/cstring.h"

extern const char g_szOpenFolder[];
extern const char g_szSaveFolder[];

// The folder kept under pszEntry; empty when none is kept or it has gone.
CString GetLastFolder(const char* pszEntry);
// Keeps the folder of strFile under pszEntry.
void KeepLastFolder(const char* pszEntry, const CString& strFile);
// The name a Save dialog suggests: strSuggested's file name in the last
// Save folder when there is one, else strSuggested as it stands.
CString InLastSaveFolder(const CString& strSuggested);
