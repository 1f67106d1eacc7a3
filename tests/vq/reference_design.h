#pragma once
// A deliberately literal codebook design: member lists chained through
// pointers, every distance a double square root, every step as the
// algorithm reads. Slow; it exists to pin the fast design bit for bit.

#include <vector>

#include "vq/vq.h"

struct REFRESULT {
    std::vector<BYTE> components;  // 12 bytes per block, all levels in order
    std::vector<DWORD> links;      // one codeword index per block
    VQCLUSTER clusters[VQ_CODEWORDS];
};

// Designs over a copy of the compressor's blocks; call before DesignCodebook.
void ReferenceDesign(const CVQCompressor& compressor, UINT nThreshold, REFRESULT& result);
