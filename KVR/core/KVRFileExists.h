// Whether something exists at a path, as a plain true or false.
//
// The engine's Pyx::File::Exists answers 0 (RES_OK) when the file exists and an
// error code when it does not, the opposite of what its name suggests. The main
// program asks only through this wrapper, so no caller can read that result the
// wrong way round. Paths are the engine's (Windows path texts; mounted sources
// apply); a null path does not exist.
#pragma once

#include "Pyx/PyxBasis/PyxFile.h"

inline bool KVRFileExists(const char16_t* path) { return Pyx::File::Exists(path) == Pyx::File::RES_OK; }
