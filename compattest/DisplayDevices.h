// The display devices of the machine, as the hardware record needs them: a
// plug-and-play style id ("PCI\VEN_10DE&DEV_1C82") and whether the device is
// the primary one (the one the firmware started the display on).
//
// Read from the kernel's DRM class folder (`root`, /sys/class/drm by default):
// every "cardN" whose device folder has "vendor" and "device" files (0x-prefixed
// hexadecimal) gives "PCI\VEN_vvvv&DEV_dddd" in upper case; "boot_vga" of 1
// marks it primary. Missing or malformed files give no device or an empty id;
// nothing here fails. Cards come in the order of their numbers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::compat {

struct DisplayDevice {
    std::string deviceId;
    bool primary = false;
};

std::vector<DisplayDevice> EnumerateDisplayDevices(const std::filesystem::path& root = "/sys/class/drm");

}  // namespace velmora::compat
