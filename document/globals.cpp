/*
 * Holds each thread's hand-off and save values and the two guards that set them for the length of
 * a scope. The guards end differently: one resets its group to zero, the other puts back what it
 * found.
 */
#include "document/globals.h"

constinit thread_local CPelmorDoc* g_pSourceDoc = nullptr;
constinit thread_local BOOL g_bMipmap = FALSE;
constinit thread_local UINT g_nQuality = 0;
constinit thread_local const CHAINOPTIONS* g_pChain = nullptr;
constinit thread_local BOOL g_bNoPicture = FALSE;
constinit thread_local BOOL g_bSaveAsBitmap = FALSE;
constinit thread_local BOOL g_bDepthChosen = FALSE;
constinit thread_local BOOL g_bSave24Bit = FALSE;

namespace {

void SetCompressValues(CPelmorDoc* pSource, BOOL bMipmap, UINT nQuality, BOOL bNoPicture,
                       const CHAINOPTIONS* pChain) {
    g_pSourceDoc = pSource;
    g_pChain = pChain;
    g_bMipmap = bMipmap;
    g_nQuality = nQuality;
    g_bNoPicture = bNoPicture;
}

void SetSaveValues(BOOL bAsBitmap, BOOL bDepthChosen, BOOL b24Bit) {
    g_bSaveAsBitmap = bAsBitmap;
    g_bDepthChosen = bDepthChosen;
    g_bSave24Bit = b24Bit;
}

}  // namespace

CCompressHandOff::CCompressHandOff(CPelmorDoc* pSource, BOOL bMipmap, UINT nQuality,
                                   BOOL bNoPicture, const CHAINOPTIONS* pChain) {
    SetCompressValues(pSource, bMipmap, nQuality, bNoPicture, pChain);
}

CCompressHandOff::~CCompressHandOff() {
    // Clears instead of restoring, so guards must not be nested: the end of an inner one would
    // wipe the outer one's source and choices.
    SetCompressValues(nullptr, FALSE, 0, FALSE, nullptr);
}

CSaveChoices::CSaveChoices(BOOL bAsBitmap, BOOL b24Bit)
    : m_bOldAsBitmap(g_bSaveAsBitmap),
      m_bOldDepthChosen(g_bDepthChosen),
      m_bOld24Bit(g_bSave24Bit) {
    // The initialisers have copied the old values by now. TRUE marks the depth as chosen, which
    // makes AskSaveDepth pass over its dialog.
    SetSaveValues(bAsBitmap, TRUE, b24Bit);
}

CSaveChoices::~CSaveChoices() {
    SetSaveValues(m_bOldAsBitmap, m_bOldDepthChosen, m_bOld24Bit);
}
