/*
 * Turns the "cardN" entries of a folder into a list of display devices sorted by card number. For
 * each accepted name the small text files below its "device" folder are read, trimmed and, for the
 * two ids, normalised to four upper-case digits. The helpers report trouble as an empty string or
 * -1, so a bad file costs one field and a folder that cannot be opened gives an empty list.
 */
#include "compattest/DisplayDevices.h"
#include "Pyx/PyxBasis/PyxText.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

namespace velmora::compat {

namespace {
std::string ReadSmallFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // At most 64 bytes are read; a shorter file ends the read early, and the resize to gcount
    // drops the unused zero bytes.
    std::string text(64, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// "0x10de" -> "10DE"; empty when the text is not 1..4 hexadecimal digits behind "0x".
std::string HexId(std::string text) {
    // The prefix is optional: "10de" gives "10DE" just as "0x10de" does.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    if (text.empty() || text.size() > 4) return {};
    for (char& c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        c = Pyx::AsciiUpper(c);
    }
    // Pads on the left, so "0x2" becomes "0002".
    return std::string(4 - text.size(), '0') + text;
}

// The number of "cardN" (N all digits), or -1.
long CardNumber(const std::string& name) {
    // The limit of 12 characters leaves at most eight digits, which keeps std::stol below from
    // overflowing. Names such as "card0-DP-1" fit the length but fail the digit check.
    if (name.size() < 5 || name.compare(0, 4, "card") != 0 || name.size() > 12) return -1;
    for (std::size_t i = 4; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    return std::stol(name.substr(4));
}
}  // namespace

std::vector<DisplayDevice> EnumerateDisplayDevices(const std::filesystem::path& root) {
    std::vector<std::pair<long, DisplayDevice>> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec);
    if (ec) return {};
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        long number = CardNumber(it->path().filename().string());
        if (number < 0) continue;
        std::filesystem::path device = it->path() / "device";
        DisplayDevice d;
        std::string vendor = HexId(ReadSmallFile(device / "vendor"));
        std::string id = HexId(ReadSmallFile(device / "device"));
        // The id needs both halves; a card that lacks one is still listed, with an empty id.
        if (!vendor.empty() && !id.empty()) d.deviceId = "PCI\\VEN_" + vendor + "&DEV_" + id;
        d.primary = ReadSmallFile(device / "boot_vga") == "1";
        found.emplace_back(number, std::move(d));
    }
    // Directory order is unspecified, and sorting by number rather than by name puts card2 before
    // card10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DisplayDevice> devices;
    for (auto& f : found) devices.push_back(std::move(f.second));
    return devices;
}

}  // namespace velmora::compat
