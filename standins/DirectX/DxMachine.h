// DxMachine: the graphics side of a Windows machine as the compatibility test
// sees it, read from a fixture machine file, so a test (or a run on Linux,
// where none of it exists) can choose what the probes find.
//
// File: one "key = value" per line; blank lines and lines starting with '#'
// are ignored; later keys replace earlier ones. Keys:
//   library.<name> = <export> <export> ...   a loadable library and its entry points
//   library.<name> = none                    no such library
//   d3d9.interface = 0|1                     Direct3DCreate9 gives an interface
//   d3d9.identifier = 0|1                    adapter 0's identifier can be read
//   adapter.driver / adapter.description / adapter.devicename = text
//   adapter.version = a.b.c.d                driver version, four 16-bit parts
//   adapter.vendor / .device / .subsys / .revision / .whql = number
//   adapter.monitor = number                 monitor handle of adapter 0 (0: none)
//   caps.<Field> = number                    a field of the device capabilities
//   modes.<FORMAT> = WxH WxH ... (a "bad" entry is a mode that cannot be read)
//   backbuffer.<DISPLAYFORMAT> = FORMAT ...  full-screen device-type check passes
//   format.<usage> = FORMAT ...              device-format check passes; usages:
//       texture, cubetexture, volumetexture, rendertarget, depthstencil
//   depthmatch = FORMAT ...                  depth-stencil formats matching any target
//   multisample = N ...                      accepted multisample types (0..16)
//   d3dx.check = 0|1                         D3DXCheckVersion's answer
//   ddraw.create / ddraw.cooperative = 0|1
//   ddraw.agp = <total bytes> <free bytes>   (absent: the memory query fails)
//   ddraw.device.<n> = <monitor> | <driver name>
//   display.<n> = <device name> | <device id> | <state flags>
//   dxdiag.available / dxdiag.init = 0|1
//   dxdiag.<container path>.<property> = ui4:<n> | i4:<n> | bool:<n> | bstr:<text>
//   wmi.available / wmi.connect = 0|1
//   wmi.controller.<n> = <PNPDeviceID> | <AdapterRAM, or '-' when unreadable>
//   system.folder = <folder>                 the system folder; relative to the file
//   file.<name>.version = a.b.c.d | none     version information of a system file
//   file.<name>.translation = <lang hex> <code page hex>
//   file.<name>.<StringName> = text          FileVersion, FileDescription, ...
// Formats are written as in the Direct3D headers without the prefix (X8R8G8B8,
// D24S8, DXT1) or as a number. A value that cannot be read leaves the default,
// numbers are clamped to their field, lists hold at most 4096 items and texts
// at most 4096 bytes: no fixture value can break a caller.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "standins/DirectX/DxTypes.h"

namespace velmora::dx {

struct DxProperty {
    VarType type = VarType::Empty;
    uint32_t number = 0;
    std::string text;
};

struct DxFileInfo {
    bool hasVersion = false;
    uint32_t versionMS = 0, versionLS = 0;
    uint16_t language = 0x0409, codePage = 0x04B0;
    std::map<std::string, std::string> strings;
};

struct DxDisplayDevice {
    std::string name;
    std::string id;
    uint32_t flags = 0;
};

struct DxDrawDevice {
    uint32_t monitor = 0;
    std::string driverName;
};

struct DxVideoController {
    std::string pnpDeviceId;
    std::optional<uint32_t> adapterRam;
};

struct DxMode {
    uint32_t width = 0, height = 0;
    bool readable = true;
};

struct DxMachine {
    std::map<std::string, std::set<std::string>> libraries;  // lower-case name without ".dll" -> exports

    bool d3dInterface = true;
    bool d3dIdentifier = true;
    AdapterIdentifier adapter;
    uint32_t monitor = 0;
    Caps caps;
    std::map<uint32_t, std::vector<DxMode>> modes;          // display format -> modes
    std::map<uint32_t, std::set<uint32_t>> backBuffers;     // display format -> back buffers
    std::map<std::string, std::set<uint32_t>> formats;      // usage -> formats
    std::set<uint32_t> depthMatch;
    std::set<uint32_t> multisample;
    bool d3dxCheck = true;

    bool ddrawCreate = true;
    bool ddrawCooperative = true;
    std::optional<std::pair<uint32_t, uint32_t>> ddrawAgp;
    std::vector<DxDrawDevice> ddrawDevices;
    std::vector<DxDisplayDevice> displays;

    bool dxdiagAvailable = false;
    bool dxdiagInit = true;
    std::map<std::string, std::map<std::string, DxProperty>> dxdiag;  // container path -> properties

    bool wmiAvailable = false;
    bool wmiConnect = true;
    std::vector<DxVideoController> controllers;

    std::string systemFolder;  // empty: none
    std::map<std::string, DxFileInfo> files;  // lower-case name

    bool HasLibrary(const std::string& name) const;
    bool HasExport(const std::string& library, const std::string& name) const;

    // The machine of a fixture file's text; `folder` resolves a relative system folder.
    static DxMachine Parse(const std::string& text, const std::string& folder = "");
    // Reads the file; a missing or unreadable file gives an empty machine (nothing installed).
    static DxMachine Load(const std::string& path);
    // The machine of this process: the file named by $VELMORA_DIRECTX_MACHINE,
    // else a machine without DirectX (as every Linux machine is).
    static std::shared_ptr<const DxMachine> FromEnvironment();
};

// "X8R8G8B8" / "D3DFMT_X8R8G8B8" / "22" -> the format code; nullopt when unknown.
std::optional<uint32_t> ParseFormat(const std::string& text);

}  // namespace velmora::dx
