/*
 * Keeps a running zlib checksum across blocks, sniffs the head of a download for HTML and cuts an
 * extension off a name; the three share no state.
 */
#include "launcher/PatchDownload.h"

#include <zlib.h>

#include <algorithm>

#include "Pyx/PyxBasis/PyxText.h"

namespace velmora::launcher {

void Crc32::Update(const void* data, size_t size) {
    const auto* bytes = static_cast<const Bytef*>(data);
    while (size > 0) {
        // zlib takes the length as a uInt, so a size_t length goes in as pieces of at most 1 GiB;
        // one plain cast could drop its high bits.
        uInt chunk = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        value_ = static_cast<uint32_t>(crc32(value_, bytes, chunk));
        bytes += chunk;
        size -= chunk;
    }
}

bool IsHtmlPage(std::string_view head) {
    if (head.size() < 6) return true;
    if (Pyx::EqualNoCase(head.substr(0, 6), "<html>")) return true;
    std::string_view text = head.substr(0, std::min<size_t>(head.size(), 1023));
    text = text.substr(0, text.find('\0'));
    return text.find("<html>") != std::string_view::npos || text.find("<HTML>") != std::string_view::npos;
}

std::u16string PatchExtension(std::u16string_view name) {
    // Names of three characters or fewer start at 0, since size() - 3 would wrap for the shorter
    // ones.
    const std::u16string ext = Pyx::AsciiLower(name.substr(name.size() > 3 ? name.size() - 3 : 0));
    for (char16_t c : ext)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))) return {};
    return ext;
}

}  // namespace velmora::launcher
