#pragma once
// PNG files made by the tests themselves, with zlib, so that the reader
// under test never checks its own writer's output.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/testutil.h"

// A PNG of these raw scanlines (each row led by its filter byte, the
// passes one after another when interlaced), packed by zlib. The chunks
// (PLTE, tRNS, ...) go between IHDR and IDAT in the order given.
Bytes MakePng(std::uint32_t nWidth, std::uint32_t nHeight, int nDepth, int nColourType,
              bool bInterlaced, const Bytes& raw,
              const std::vector<std::pair<std::string, Bytes>>& chunks = {});

// The pieces of a PNG, for files laid out chunk by chunk: the zlib stream of
// raw scanlines, an IHDR chunk's data, and a file of these chunks in order
// after the signature, each with its CRC.
Bytes DeflatePng(const Bytes& raw);
Bytes PngHeader(std::uint32_t nWidth, std::uint32_t nHeight, int nDepth, int nColourType,
                bool bInterlaced = false);
Bytes PngOfChunks(const std::vector<std::pair<std::string, Bytes>>& chunks);
