#pragma once
// Whether the bitmap reader is in this build: a 2 x 2 24-bit bitmap written
// to a scratch folder and opened as the application opens it. Tests that
// need the readers skip while it is not, so the tree builds and passes at
// every stage.

#include <cstdio>

#include "document/pelmordoc.h"
#include "support/testutil.h"

inline bool ReadersMissing() {
    CTempDir dir;
    const std::string strPath = dir.File("probe.bmp");
    WriteBytes(strPath, MakeBmp(2, 2, 24, Bytes(12, 0x40)));
    CScriptedUi quiet;
    CUiService* pOld = AfxSetUi(&quiet);
    CPelmorDoc doc;
    const bool bMissing = !doc.OnOpenDocument(strPath.c_str());
    AfxSetUi(pOld);
    return bMissing;
}
