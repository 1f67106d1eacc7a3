#pragma once
// The conversions of pelmor-convert: each file goes through the same
// readers, compression driver and writers as the application's Open,
// Compress and Save, so the bytes written are the application's. What the
// application asks (the form of a 16-bit bitmap, the depth of bitmaps) the
// options tell. Files run on worker threads. Every status is told on err in
// the converter's words, prefixed with the input's name; a file that fails
// does not stop the others and leaves no output of its own.

#include <iosfwd>

// The figures --stats and --json report (PictureFigures, TextureFigures).
#include "compress/figures.h"

struct CONVERTOPTIONS;

// Exit status: 0 every file converted, 1 some failed, 2 a usage error that
// only the file system shows (several inputs, -o not an existing folder, a
// -t that the -o name contradicts). out is standard output: lines, JSON
// records, or the data of an output "-" (then every line goes to err).
// With --info, describes textures instead.
int RunConvert(const CONVERTOPTIONS& options, std::ostream& out, std::ostream& err);
