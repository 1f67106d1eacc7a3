#pragma once
// "Mipmap Compress with Levels": the levels of a picture's chain, each with
// its size, and for any of them a picture of the user's own to stand in for
// the level the chain would make (pelmor-convert's --level). The files are
// chosen with the Open dialog of the UI service.

#include <string>
#include <utility>
#include <vector>

#include "compress/chain.h"
#include "document/pelmordoc.h"

// A level number and the file given for it.
using LEVELFILES = std::vector<std::pair<int, std::string>>;

// Runs the dialog for the chain of an nWidth x nHeight picture; false when
// cancelled, else the levels given (none, some or all) in *pFiles.
bool AskLevelFiles(UINT nWidth, UINT nHeight, LEVELFILES* pFiles);

// Reads each file as a picture and adds it to *pChain as its level of the
// chain of source; false after the message of the first that cannot be.
bool ReadLevelFiles(const LEVELFILES& files, const CPelmorDoc& source, CHAINOPTIONS* pChain);
