#pragma once
// The compression driver: a texture made from a bitmap document, one level
// (Compress) or the whole mip chain (Mipmap Compress) sharing one codebook.
// It says nothing and asks nothing: what went wrong is a status, which
// CompressStatusMessage turns into its one text; naming the texture and
// telling the user are the caller's.

#include <functional>

#include "platform/core/afx.h"
#include "platform/core/cstring.h"

class CPelmorDoc;
struct CHAINOPTIONS;

enum COMPRESSSTATUS {
    COMPRESS_OK,
    COMPRESS_NO_SOURCE,  // no bitmap with a picture to compress: nothing to tell
    COMPRESS_TOO_SMALL,  // a side below 2: a level is cut into 2x2 blocks
    // The smallest levels asked to be exact (the chain's sharing) have
    // more distinct blocks than a texture has codewords.
    COMPRESS_EXACT_LEVELS_UNFIT,
};

// For COMPRESS_EXACT_LEVELS_UNFIT: how many of the smallest levels were
// asked to be exact, and how many can be.
struct EXACTFIT {
    UINT nAsked = 0, nFit = 0;
};

struct COMPRESSCHOICES {
    bool bMipmap = false;
    UINT nQuality = 0;  // VQ_QUALITY_DEFAULT (0), or a refinement (vq/refine.h)
    // How the levels below the picture are made; null: the 2x2 box of each
    // level above (compress/chain.h).
    const CHAINOPTIONS* pChain = nullptr;
    // The texture is only to be saved as a texture file: its picture is not decoded.
    bool bNoPicture = false;
};

// Runs the design, the long part (most of a second at the highest quality),
// where the caller wants it run: the application keeps its windows painted
// meanwhile. What the work throws comes out of the call.
using RUNLONGWORK = std::function<void(const std::function<void()>& work)>;

// Makes texture (a new document) the texture of source. Throws what the
// engine throws when memory runs out; a picture that cannot be decoded
// leaves texture's picture null (it can still be saved as a texture file).
// Exact levels that do not fit are refused before the design, with *pFit
// (when given) saying how many can be.
COMPRESSSTATUS CompressTexture(CPelmorDoc& texture, const CPelmorDoc& source,
                               const COMPRESSCHOICES& choices,
                               const RUNLONGWORK& runDesign = RUNLONGWORK(),
                               EXACTFIT* pFit = nullptr);

// "Bitmap pszSourceName is too small to compress: ..."; empty for the statuses
// with nothing to tell. fit: what CompressTexture said of the exact levels.
CString CompressStatusMessage(COMPRESSSTATUS nStatus, const char* pszSourceName,
                              const EXACTFIT& fit = EXACTFIT());
