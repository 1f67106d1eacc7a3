#pragma once
// pelmor-convert --info: each texture file as the texture reader reads it
// (files/vqtlayout.h), without decoding its picture: size, flags, the levels
// read, the codewords their maps use, its bytes and, apart, the bytes after
// the maps read, saying so when they hold maps of a mip chain the reader
// leaves. One line each, or one JSON object a line with --json; a file the
// reader refuses is reported and the others are still described.

#include <iosfwd>

struct CONVERTOPTIONS;

// Exit status: 0 every file described, 1 some could not be.
int RunInfo(const CONVERTOPTIONS& options, std::ostream& out, std::ostream& err);
