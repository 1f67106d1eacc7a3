#pragma once
// Run-wide values, all zero at start. Each thread has its own, so the
// converter can run one document per worker thread; the application has one
// thread.
//
// constinit: every user then reaches the value directly, without the
// thread-local init wrapper, whose null check GCC 12's UBSan miscompiles.

#include "platform/core/afx.h"

class CPelmorDoc;

// constinit: with no dynamic initialisation to run, every access is a plain
// thread-local access (no init wrapper, which GCC 12 miscompiles under UBSan
// into a false "store to null pointer").

// The bitmap being compressed; set only while a compress command runs.
extern thread_local constinit CPelmorDoc* g_pSourceDoc;
// TRUE only while Mipmap Compress runs.
extern thread_local constinit BOOL g_bMipmap;
// The Save dialog's choice: TRUE writes a bitmap, FALSE a texture file.
extern thread_local constinit BOOL g_bSaveAsBitmap;
// The bit depth of bitmap saves has been chosen in this run.
extern thread_local constinit BOOL g_bDepthChosen;
// Bitmap saves write 24 bits a pixel (else 16).
extern thread_local constinit BOOL g_bSave24Bit;
// The converter's --quality: VQ_QUALITY_DEFAULT (0) designs the codebook as
// the GUI does, VQ_QUALITY_BEST (1) refines it further (vq/refine.h).
extern thread_local constinit UINT g_nQuality;
