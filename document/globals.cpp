#include "document/globals.h"

thread_local CPelmorDoc* g_pSourceDoc = nullptr;
thread_local BOOL g_bMipmap = FALSE;
thread_local BOOL g_bSaveAsBitmap = FALSE;
thread_local BOOL g_bDepthChosen = FALSE;
thread_local BOOL g_bSave24Bit = FALSE;
thread_local UINT g_nQuality = 0;
