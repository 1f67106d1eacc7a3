// Fuzz target of one reader: the build names its kind (FUZZ_EXTENSION,
// "bmp", "png", ...), and the input is opened as a file of that kind.
#include "fuzz_open.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    return FuzzOpenDocument(pData, nSize, FUZZ_EXTENSION);
}
