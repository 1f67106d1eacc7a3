// Placeholder until the codebook design lands: every opaque block gets
// codeword 1, every other block codeword 0.
#include "vq/vq.h"

void CVQCompressor::DesignCodebook(UINT /*nCodewords*/, UINT nThreshold) {
    for (UINT l = 0; l < m_nLevelCount; ++l) {
        CBlockSet* pSet = m_levels[l];
        for (UINT i = 0; i < pSet->m_nBlocks; ++i) {
            pSet->m_pBlocks[i].link = pSet->m_pBlocks[i].link >= nThreshold ? 1 : 0;
        }
    }
    for (VQCLUSTER& c : m_clusters) {
        for (BYTE& v : c.centroid) v = 0;
        c.distortion = 0.0;
    }
}

void CVQCompressor::GetCodebook565(WORD* pCodebook) const {
    for (UINT k = 0; k < VQ_CODEWORDS; ++k) {
        const BYTE* c = m_clusters[k].centroid;
        for (UINT t = 0; t < 4; ++t) {
            pCodebook[4 * k + t] =
                static_cast<WORD>(((c[t] >> 3) << 11) | ((c[4 + t] >> 2) << 5) | (c[8 + t] >> 3));
        }
    }
}
