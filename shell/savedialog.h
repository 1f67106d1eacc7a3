#pragma once
// The Save dialog of a texture, shown by Save, Save As and the question
// about unsaved changes on Close and Exit alike: both file types, texture
// files first, the document's suggested name.

#include "document/pelmordoc.h"

// The file a save writes, from the name the dialog returned and the file
// type chosen there (TRUE: bitmaps). A name ending in "bmp" or "vqt" is
// written as that kind whatever the type (the user typed it); any other
// name gets the chosen type's extension, so the file opens again.
CString SaveTargetOf(const CString& strChosen, BOOL bBitmapType);

// Runs the dialog for pDoc. On OK: g_bSaveAsBitmap holds the chosen type
// and rstrPath the file to write (SaveTargetOf). FALSE when cancelled.
BOOL DoSaveDialog(const CPelmorDoc& doc, CString& rstrPath);
