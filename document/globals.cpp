#include "document/globals.h"

constinit thread_local CPelmorDoc* g_pSourceDoc = nullptr;
constinit thread_local BOOL g_bMipmap = FALSE;
constinit thread_local UINT g_nQuality = 0;
constinit thread_local BOOL g_bNoPicture = FALSE;
constinit thread_local BOOL g_bSaveAsBitmap = FALSE;
constinit thread_local BOOL g_bDepthChosen = FALSE;
constinit thread_local BOOL g_bSave24Bit = FALSE;

CCompressHandOff::CCompressHandOff(CPelmorDoc* pSource, BOOL bMipmap, UINT nQuality,
                                   BOOL bNoPicture) {
    g_pSourceDoc = pSource;
    g_bMipmap = bMipmap;
    g_nQuality = nQuality;
    g_bNoPicture = bNoPicture;
}

CCompressHandOff::~CCompressHandOff() {
    g_pSourceDoc = nullptr;
    g_bMipmap = FALSE;
    g_nQuality = 0;
    g_bNoPicture = FALSE;
}

CSaveChoices::CSaveChoices(BOOL bAsBitmap, BOOL b24Bit)
    : m_bOldAsBitmap(g_bSaveAsBitmap),
      m_bOldDepthChosen(g_bDepthChosen),
      m_bOld24Bit(g_bSave24Bit) {
    g_bSaveAsBitmap = bAsBitmap;
    g_bDepthChosen = TRUE;
    g_bSave24Bit = b24Bit;
}

CSaveChoices::~CSaveChoices() {
    g_bSaveAsBitmap = m_bOldAsBitmap;
    g_bDepthChosen = m_bOldDepthChosen;
    g_bSave24Bit = m_bOld24Bit;
}
