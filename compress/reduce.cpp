// Placeholder: the reduction lands here.
#include "compress/reduce.h"

void ReduceLevel(void* /*pBuffer*/, UINT nWidth, UINT nHeight, int /*nPixelFormat*/,
                 UINT* pnNewWidth, UINT* pnNewHeight) {
    *pnNewWidth = nWidth / 2 < 2 ? 2 : nWidth / 2;
    *pnNewHeight = nHeight / 2 < 2 ? 2 : nHeight / 2;
}
