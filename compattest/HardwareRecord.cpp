/*
 * Turns the findings of a run into the record's text and replaces the record file with it.
 * WriteHardwareRecord turns down an empty path, then has FormatHardwareRecord clean the texts and
 * set the ids before the lines are built. This happens in the caller's own record, which stays
 * changed even when the write fails. Text must be sanitised before it reaches Quoted, which
 * escapes backslashes but not double quotes.
 */
#include "compattest/HardwareRecord.h"

#include "platform/AtomicFile.h"

namespace velmora::compat {

// A CR LF pair becomes two blanks, so a value cannot break out of its line.
void SanitiseRecordText(std::string& text) {
    for (char& c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E || c == '"') c = ' ';
    }
}

namespace {
// The four characters behind `marker`, or "<unknown>" when the marker or the
// characters are missing.
std::string IdAfter(const std::string& id, const char* marker) {
    std::size_t at = id.find(marker);
    // The marker must be four characters long. Since it was found, at + 4 is never beyond the end
    // and the unsigned subtraction cannot wrap. "VEN_10D" leaves 7 - 4 = 3 characters and gives
    // "<unknown>".
    if (at == std::string::npos || id.size() - (at + 4) < 4) return "<unknown>";
    std::string part = id.substr(at + 4, 4);
    SanitiseRecordText(part);
    return part;
}

// A sanitised text in double quotes; the scanner reads a backslash as an escape,
// so it is doubled. Values are bounded so that no single plain run reaches the
// scanner's limit on one match.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kMaxValue = 8191;
    std::string out = "\"";
    std::size_t n = 0;
    for (char c : text) {
        // The limit counts characters before escaping, so a cut never splits a doubled backslash,
        // and the output can be up to twice as long.
        if (++n > kMaxValue) break;
        if (c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

void Line(std::string& out, const char* key, const std::string& value) {
    out += key;
    out += " = ";
    out += value;
    out += ";\r\n";
}
// The uint8_t flags convert to this overload and are written as the digits 0 or 1, not as raw
// characters.
void Line(std::string& out, const char* key, uint32_t value) { Line(out, key, std::to_string(value)); }
}  // namespace

bool ReadDisplayDeviceIds(const std::vector<DisplayDevice>& devices, std::string& vendor, std::string& device) {
    for (const DisplayDevice& d : devices) {
        if (!d.primary) continue;
        // The first primary device decides; an empty id ends the search without trying later
        // devices.
        if (d.deviceId.empty()) return false;
        vendor = IdAfter(d.deviceId, "VEN_");
        device = IdAfter(d.deviceId, "DEV_");
        return true;
    }
    return false;
}

std::string FormatHardwareRecord(HardwareRecord& r, const std::vector<DisplayDevice>& devices) {
    SanitiseRecordText(r.OGLString);
    SanitiseRecordText(r.D3DString);
    SanitiseRecordText(r.CardType);
    SanitiseRecordText(r.DriverAgeString);
    // The result is ignored: without a usable device the ids keep their earlier values,
    // "<unknown>" after a reset.
    ReadDisplayDeviceIds(devices, r.VendorID, r.DeviceID);
    SanitiseRecordText(r.VendorID);
    SanitiseRecordText(r.DeviceID);

    std::string out = "version 1.0\r\n";
    Line(out, "VendorID", Quoted(r.VendorID));
    Line(out, "DeviceID", Quoted(r.DeviceID));
    Line(out, "CPUSpeed", r.CPUSpeed);
    Line(out, "SSE", r.SSE);
    Line(out, "SysMemoryRun", r.SysMemoryRun);
    Line(out, "SysMemory", r.SysMemory);
    Line(out, "DriveSpaceRun", r.DriveSpaceRun);
    Line(out, "DriveSpace", r.DriveSpace);
    Line(out, "InitOGL", r.InitOGL);
    Line(out, "InitD3D", r.InitD3D);
    Line(out, "OGLString", Quoted(r.OGLString));
    Line(out, "D3DString", Quoted(r.D3DString));
    Line(out, "OGLTexCompress", r.OGLTexCompress);
    Line(out, "D3DTexCompress", r.D3DTexCompress);
    Line(out, "CardType", Quoted(r.CardType));
    Line(out, "DeskTopRun", r.DeskTopRun);
    Line(out, "DeskTopData",
         std::to_string(r.DeskTopWidth) + "," + std::to_string(r.DeskTopHeight) + "," + std::to_string(r.DeskTopBits));
    Line(out, "DriverAgeRun", r.DriverAgeRun);
    Line(out, "DriverAge", r.DriverAge);
    Line(out, "DriverAgeString", Quoted(r.DriverAgeString));
    Line(out, "AGPMemRun", r.AGPMemRun);
    Line(out, "AGPMem", r.AGPMem);
    Line(out, "VideoMemRun", r.VideoMemRun);
    Line(out, "VideoMem", r.VideoMem);
    return out;
}

platform::Status WriteHardwareRecord(HardwareRecord& record, const std::vector<DisplayDevice>& devices,
                                     const std::filesystem::path& path) {
    if (path.empty()) return platform::Status::Error(ENOENT, "no record path");
    return platform::ReplaceFile(path, FormatHardwareRecord(record, devices));
}

}  // namespace velmora::compat
