#pragma once
// pelmor-convert --info: what each texture file holds, read from its header
// and index maps without decoding its picture: size, flags, the levels its
// maps give, the codewords they use, and its bytes. One line each, or one
// JSON object a line with --json; a file that is not a texture is reported
// and the others are still described.

#include <iosfwd>

struct CONVERTOPTIONS;

// Exit status: 0 every file described, 1 some could not be.
int RunInfo(const CONVERTOPTIONS& options, std::ostream& out, std::ostream& err);
