#pragma once
// The document's operations as the framework calls them, and as the
// application opens and saves: CPelmorDoc's OnNewDocument, OnOpenDocument
// and OnSaveDocument (declared in document/pelmordoc.h) and the two below.
// They run the readers, the compression driver and the writers, which say
// nothing, and tell their statuses in the application's words through the
// UI service; they ask what the application asks ("Open Bitmap As" for a
// 16-bit bitmap; the depth of bitmap saves once per run, then the 16-bit
// warning) with the two small dialogs. The converter tells the same
// statuses in its own words (cli/) and asks nothing.

#include "document/pelmordoc.h"
#include "files/readstatus.h"
#include "files/savestatus.h"

// As the application opens a file: the framework's own step, then the file
// read as nType, "Open Bitmap As" asked of a 16-bit bitmap; on failure the
// reader's message is shown (the path lower-cased, as the application names
// files) and FALSE returned. *pResult, when given, gets what the reader
// said. With bAnySides, pictures of any sides a resize takes are read.
BOOL OpenPictureDocument(CPelmorDoc& doc, const char* pszPath, FILETYPE nType,
                         READRESULT* pResult = nullptr, bool bAnySides = false);
// As the application would save a PNG: the texture document doc's picture
// written at pszPathName, the message shown on failure; FALSE then.
BOOL SavePngDocument(const CPelmorDoc& doc, const char* pszPathName);
