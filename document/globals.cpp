#include "document/globals.h"

constinit thread_local CPelmorDoc* g_pSourceDoc = nullptr;
constinit thread_local BOOL g_bMipmap = FALSE;
constinit thread_local BOOL g_bSaveAsBitmap = FALSE;
constinit thread_local BOOL g_bDepthChosen = FALSE;
constinit thread_local BOOL g_bSave24Bit = FALSE;
constinit thread_local UINT g_nQuality = 0;
