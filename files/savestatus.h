#pragma once
// What went wrong with a save, for its caller to tell: the writers show no
// message and ask nothing; what they need to know comes in as SAVECHOICES.
// SaveStatusMessage gives each status its one text, with the path and the
// system's reason ("Error while trying to create file /x/y.vqt: Permission
// denied"), as both programs tell it.

#include <functional>
#include <string>

#include "platform/core/afx.h"
#include "platform/core/cstring.h"

class CSafeSaveFile;

enum SAVESTATUS {
    SAVE_OK,
    SAVE_CANCELLED,    // the user abandoned the save: nothing to tell
    SAVE_NOT_CREATED,  // no file could be made, or the document holds nothing to write as that kind
    SAVE_VQT_HEADER,   // the texture header could not be written
    SAVE_VQT_CODEBOOK,   // the codebook could not be written
    SAVE_VQT_INDEX_MAP,  // an index map could not be written
    SAVE_BITMAP,         // the bitmap could not be written
    SAVE_PNG,            // the PNG could not be written
};

struct SAVERESULT {
    SAVESTATUS nStatus = SAVE_OK;
    std::string strPath;    // the path the save was given
    int nError = 0;         // the system's error number; 0 when there is none
    std::string strReason;  // the same in a few words; empty when there is none
    bool Ok() const { return nStatus == SAVE_OK; }
};

// nStatus for the save to file, with the path it was given and why its last
// step failed (CSafeSaveFile::GetError and GetErrorText).
SAVERESULT SaveFailure(SAVESTATUS nStatus, const CSafeSaveFile& file);

// What a writer is told rather than asks.
struct SAVECHOICES {
    // Bits a pixel of a bitmap save: 16 (RGB565) or 24; 0 asks pfnAskBits
    // once the file has been created: true with the depth in *pnBits, false
    // when the user abandoned the save (SAVE_CANCELLED: the file is dropped).
    UINT nBitmapBits = 24;
    std::function<bool(UINT* pnBits)> pfnAskBits;
};

// The message for a failed save; empty for SAVE_OK and SAVE_CANCELLED.
CString SaveStatusMessage(const SAVERESULT& result);
