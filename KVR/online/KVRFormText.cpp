/*
 * Escapes form values and masks passwords in addresses, each in one pass that builds a new string.
 */
#include "KVR/online/KVRFormText.h"

#include "Pyx/PyxBasis/PyxText.h"

std::string KVRFormEscape(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and b >> 4 would index before
        // kHex.
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '&' || c == '=' || c == '+' || c == '%') {
            out += '%';
            // '=' is 0x3D, so 3 and 13 pick "3D".
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string KVRRedactAddress(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    std::size_t i = 0;
    while (i < address.size()) {
        // A field starts the text or follows '?', '&' or ';'.
        const bool fieldStart = i == 0 || address[i - 1] == '?' || address[i - 1] == '&' || address[i - 1] == ';';
        constexpr std::string_view kKey = "password=";
        if (fieldStart && Pyx::EqualNoCase(address.substr(i, kKey.size()), kKey)) {
            out.append(address.substr(i, kKey.size()));
            out += "***";
            // The skip stops on the delimiter, which the outer loop then copies, so a following
            // field is still recognised.
            i += kKey.size();
            while (i < address.size() && address[i] != '&' && address[i] != ';' && address[i] != '#') ++i;
            continue;
        }
        out += address[i++];
    }
    return out;
}
