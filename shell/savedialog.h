#pragma once
// The Save dialog of a texture, shown by Save, Save As and the question
// about unsaved changes on Close and Exit alike: both file types, texture
// files first, the document's suggested name. A file that exists is
// replaced only after a question whose default is No, which says when the
// file is one a document of this run was read from (the texture's own
// source, a picture or texture open in a window); changing the file type
// never proposes such a file's name.

#include <string>

#include "document/pelmordoc.h"

// The file a save writes, from the name the dialog returned and the file
// type chosen there (TRUE: bitmaps). A name ending in "bmp" or "vqt" is
// written as that kind whatever the type (the user typed it); any other
// name gets the chosen type's extension, so the file opens again.
CString SaveTargetOf(const CString& strChosen, BOOL bBitmapType);

// Runs the dialog for pDoc, in the last folder a save went to (the
// texture's suggested name in it). On OK: g_bSaveAsBitmap holds the chosen
// type, rstrPath the file to write (SaveTargetOf), and its folder is kept
// for the next save. FALSE when cancelled.
BOOL DoSaveDialog(const CPelmorDoc& doc, CString& rstrPath);

// The question before strTarget, which exists, is replaced by a save of
// doc: "<name> already exists.", a line naming the document of this run
// the file belongs to (if any), "Do you want to replace it?".
CString ReplaceQuestion(const CPelmorDoc& doc, const std::string& strTarget);
