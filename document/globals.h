#pragma once
// Run-wide values, all zero at start, which the document's operations
// (docops/) read as the framework-shaped calls give them nothing else. Each
// thread has its own; the application has one thread, and the converter
// passes its choices to the readers, the driver and the writers directly.
//
// constinit: with no dynamic initialisation to run, every access is a plain
// thread-local access (no init wrapper, which GCC 12 miscompiles under UBSan
// into a false "store to null pointer").
//
// The two groups are set through their guards below, never by hand: the
// compress commands' hand-off for one new texture, and the save choices of
// one save made outside the Save command.

#include "platform/core/afx.h"

class CPelmorDoc;
struct CHAINOPTIONS;

// The bitmap being compressed; set only while a compress command runs.
extern thread_local constinit CPelmorDoc* g_pSourceDoc;
// TRUE only while Mipmap Compress runs.
extern thread_local constinit BOOL g_bMipmap;
// The quality of the compress commands: VQ_QUALITY_DEFAULT (0) designs the
// codebook; the others refine it further (vq/refine.h).
extern thread_local constinit UINT g_nQuality;
// How Mipmap Compress makes the levels below the picture (compress/chain.h);
// null: the 2x2 box of each level above.
extern thread_local constinit const CHAINOPTIONS* g_pChain;
// TRUE while a texture is made only to be saved as a texture file: nothing
// shows or reads its decoded picture, so it is not made.
extern thread_local constinit BOOL g_bNoPicture;

// The Save dialog's choice: TRUE writes a bitmap, FALSE a texture file.
extern thread_local constinit BOOL g_bSaveAsBitmap;
// The bit depth of bitmap saves has been chosen in this run.
extern thread_local constinit BOOL g_bDepthChosen;
// Bitmap saves write 24 bits a pixel (else 16).
extern thread_local constinit BOOL g_bSave24Bit;

// The compress hand-off for one OnNewDocument, cleared however it ends (an
// exception included), as the compress commands leave it.
class CCompressHandOff {
public:
    CCompressHandOff(CPelmorDoc* pSource, BOOL bMipmap, UINT nQuality = 0, BOOL bNoPicture = FALSE,
                     const CHAINOPTIONS* pChain = nullptr);
    ~CCompressHandOff();
    CCompressHandOff(const CCompressHandOff&) = delete;
    CCompressHandOff& operator=(const CCompressHandOff&) = delete;
};

// The save choices for saves made outside the Save command (tests, tools):
// the file kind, and the bitmap depth as if already chosen,
// so no depth dialog interrupts. The values before come back afterwards.
// (The Save command sets g_bSaveAsBitmap for good, and a depth chosen in
// its dialog holds for the rest of the run: it uses no guard.)
class CSaveChoices {
public:
    CSaveChoices(BOOL bAsBitmap, BOOL b24Bit);
    ~CSaveChoices();
    CSaveChoices(const CSaveChoices&) = delete;
    CSaveChoices& operator=(const CSaveChoices&) = delete;

private:
    BOOL m_bOldAsBitmap, m_bOldDepthChosen, m_bOld24Bit;
};
