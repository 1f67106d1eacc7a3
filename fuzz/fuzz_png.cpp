// Fuzz target: the PNG reader.
#include "fuzz/fuzz_open.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    return FuzzOpenDocument(pData, nSize, "png");
}
