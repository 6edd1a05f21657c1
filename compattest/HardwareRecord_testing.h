// Test fixture: the fixed findings of the golden hardware record
// (testdata/KVRHardwareDiag.golden.txt, with the display device of testdata/drm).
#pragma once

#include "compattest/HardwareRecord.h"

namespace velmora::compat::testing {

// A fixed set of findings: every kind of field, texts with what must be
// sanitised (a quote, line ends, a tab, a byte above 0x7F) and escaped (a
// backslash).
inline void FillFindings(HardwareRecord& r) {
    r.CPUSpeed = 2394;
    r.SSE = 1;
    r.SysMemoryRun = 1;
    r.SysMemory = 16012;
    r.DriveSpaceRun = 1;
    r.DriveSpace = 51234;
    r.InitOGL = 1;
    r.OGLString = "OpenGL : Version 4.5 Mesa\r\nllvmpipe (LLVM 15.0.6, 256 bits)";
    r.CardType = "GeForce \"Ti\"\t4200 \xC3\xA0 C:\\drivers";
    r.DeskTopRun = 1;
    r.DeskTopWidth = 1280;
    r.DeskTopHeight = 1024;
    r.DeskTopBits = 32;
    r.DriverAgeRun = 1;
    r.DriverAge = 13;
    r.DriverAgeString = "Contact your card manufacturer for the latest drivers.\r\nCard's driver date is x";
    r.VideoMemRun = 1;
    r.VideoMem = 256;
}

}  // namespace velmora::compat::testing
