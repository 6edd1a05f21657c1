// The hardware record "KVRHardwareDiag.txt": the machine-readable findings of
// one run, a short text in the engine's configuration syntax.
//
// The tests fill a HardwareRecord while they run; the runner writes it at the
// end of a run that was not cancelled. A record starts each run with its
// defaults (Reset), so a run never carries a value from an earlier one.
//
// File: "version 1.0", then 24 lines "Key = value;" in a fixed order, every
// line ending in CR LF. Numbers in unsigned decimal, flags 0 or 1, DeskTopData
// as width,height,bits. Text values are first sanitised (every byte outside
// 0x21..0x7E and every double quote becomes a blank, the length stays), then
// written in double quotes with backslashes escaped, so the file always reads
// back with Pyx::ConfigParser to the same values.
//
// Vendor and device come from the primary display device's plug-and-play id
// ("PCI\VEN_vvvv&DEV_dddd&..."): the four characters after "VEN_" and after
// "DEV_", each only when the marker and four characters after it are there,
// else "<unknown>".
//
// The file is replaced atomically (temporary file in the same folder, flushed,
// renamed), so a planted link at the path is replaced, never followed, and a
// failed write leaves the old file as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "compattest/DisplayDevices.h"
#include "platform/Status.h"

namespace velmora::compat {

struct HardwareRecord {
    std::string VendorID = "<unknown>";
    std::string DeviceID = "<unknown>";
    uint32_t CPUSpeed = 1;
    uint8_t SysMemoryRun = 0;
    uint32_t SysMemory = 0;
    uint8_t DriveSpaceRun = 0;
    uint32_t DriveSpace = 0;
    uint8_t InitOGL = 0;
    uint8_t InitD3D = 0;
    std::string OGLString;
    std::string D3DString;
    uint8_t D3DTexCompress = 0;
    uint8_t OGLTexCompress = 0;
    uint8_t DeskTopRun = 0;
    uint32_t DeskTopBits = 0;
    uint32_t DeskTopWidth = 0;
    uint32_t DeskTopHeight = 0;
    std::string CardType;
    uint8_t DriverAgeRun = 0;
    uint32_t DriverAge = 1000;
    std::string DriverAgeString;
    uint8_t AGPMemRun = 0;
    uint32_t AGPMem = 0;
    uint8_t VideoMemRun = 0;
    uint32_t VideoMem = 0;
    uint8_t SSE = 0;

    void Reset() { *this = HardwareRecord(); }
};

// Every byte outside 0x21..0x7E and every double quote becomes a blank.
void SanitiseRecordText(std::string& text);

// Fills vendor and device from the primary display device of `devices`; false
// (both left as they are) when there is no primary device or its id is empty.
bool ReadDisplayDeviceIds(const std::vector<DisplayDevice>& devices, std::string& vendor, std::string& device);

// The record's file bytes. Sanitises the four free texts of `record` and sets
// its vendor and device from `devices` first, as writing does.
std::string FormatHardwareRecord(HardwareRecord& record, const std::vector<DisplayDevice>& devices);

// Writes the file; an error when it cannot be written (the old file stays).
platform::Status WriteHardwareRecord(HardwareRecord& record, const std::vector<DisplayDevice>& devices,
                                     const std::filesystem::path& path);

}  // namespace velmora::compat
