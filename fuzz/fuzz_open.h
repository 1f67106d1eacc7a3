#pragma once
// Shared body of the reader fuzz targets: the input is written to a scratch
// file whose name ends in the given extension and read as that kind, with
// no UI service at all. The first byte picks the form of a 16-bit bitmap;
// small pictures that open are also compressed, decoded and saved, so the
// whole path after a successful read is covered.
// A PNG is also read by libspng alone, which must give the same pixels.

#include <cstddef>
#include <cstdint>

int FuzzOpenDocument(const std::uint8_t* pData, std::size_t nSize, const char* pszExtension);
