/*
 * Both ends of a failed save's report: SaveFailure gathers what a CSafeSaveFile knows into a
 * SAVERESULT, and SaveStatusMessage later turns that result into text without needing the file.
 */
#include "files/savestatus.h"

#include "platform/core/file.h"

// Path and reason are copied into strings of the result, because SaveDocumentFile's file object is
// gone by the time its caller reads them.
SAVERESULT SaveFailure(SAVESTATUS nStatus, const CSafeSaveFile& file) {
    SAVERESULT result;
    result.nStatus = nStatus;
    result.strPath = file.GetPath();
    result.nError = file.GetError();
    result.strReason = file.GetErrorText();
    return result;
}

CString SaveStatusMessage(const SAVERESULT& result) {
    // The switch has no default, so a new SAVESTATUS needs a case here: std::string below must not
    // be given null.
    const char* pszText = nullptr;
    switch (result.nStatus) {
        case SAVE_OK:
        case SAVE_CANCELLED:
            return CString();
        case SAVE_NOT_CREATED:
            pszText = "Error while trying to create file";
            break;
        case SAVE_VQT_HEADER:
            pszText = "Error in writing the file header";
            break;
        case SAVE_VQT_CODEBOOK:
            pszText = "Error in writing Code Book to file";
            break;
        case SAVE_VQT_INDEX_MAP:
            pszText = "Error in writing Index Map to file";
            break;
        case SAVE_BITMAP:
            pszText = "Error trying to write as a Bitmap";
            break;
        case SAVE_PNG:
            pszText = "Error trying to write as a PNG";
            break;
    }
    std::string strMessage = std::string(pszText) + " " + result.strPath;
    // A document refused before any file was made has no reason; its message ends with the path.
    if (!result.strReason.empty()) strMessage += ": " + result.strReason;
    return CString(strMessage.c_str());
}
