/*
 * Turns serials and product numbers into short typed codes and back. Text becomes alphabet
 * indices, the check characters are recomputed from those, and only then is a value unpacked; the
 * Make functions run the same steps in reverse. Both directions share the alphabets, weights,
 * nibble tables and KeyByte, so changing any of them makes codes already issued fail or decode to
 * something else. DecodeHomeCode normalises its own input, DecodeProduct does not.
 */
#include "standins/KVRCore/KVRShareCode.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace KVRShareCode {
namespace {

constexpr std::u16string_view kHomeAlphabet = u"K7D3NX9TC2HRA4WE0F8YJ1M5P6";
constexpr std::u16string_view kProductAlphabet = u"HTKWAMRXDFNPCEJY";

// Home check: a weighted sum of the first seven values, modulo 26. Every
// weight is prime to 26, so any single wrong character changes the check.
constexpr int kHomeWeights[7] = {3, 5, 7, 9, 11, 15, 17};
constexpr int kHomeOffset = 7;

// Product checks: two weighted sums of the first ten values, low 4 bits. Odd
// weights make any single wrong character change both.
constexpr int kCheckWeightsA[10] = {1, 3, 5, 7, 9, 11, 13, 15, 3, 5};
constexpr int kCheckWeightsB[10] = {7, 1, 9, 3, 11, 5, 13, 15, 1, 3};

// Which of the eight number characters give the high and the low 4 bits of
// each of the four bytes.
constexpr int kHighNibble[4] = {5, 0, 7, 2};
// Both tables count from the third of the twelve characters. Together they name each of 0 to 7
// once, which lets MakeProductCode fill all eight places without overwriting one.
constexpr int kLowNibble[4] = {3, 6, 1, 4};

int Value(std::u16string_view alphabet, char16_t c) {
    const std::size_t at = alphabet.find(c);
    return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

// Reads only values[0] to values[6], so the eighth may still be unset. All zeros give 7, the
// letter T; serial 1 gives (7 + 17) % 26 = 24, the letter P.
int HomeCheck(const int* values) {
    int sum = kHomeOffset;
    for (int n = 0; n < 7; ++n) sum += kHomeWeights[n] * values[n];
    return sum % 26;
}

void ProductChecks(const int* values, int& a, int& b) {
    a = 0;
    b = 0;
    for (int n = 0; n < 10; ++n) {
        a += kCheckWeightsA[n] * values[n];
        b += kCheckWeightsB[n] * values[n];
    }
    a &= 15;
    b &= 15;
}

// The mask differs at each of the four positions, so equal bytes do not scramble alike; the cast
// keeps the low 8 bits. For key 0x12 at position 1: 0x36 + 0x5B + 0x3D = 0xCE.
uint8_t KeyByte(uint8_t key, int position) {
    return static_cast<uint8_t>(key * (2 * position + 1) + 0x5B * position + 0x3D);
}

}  // namespace

std::u16string Normalise(std::u16string_view code) {
    std::u16string out;
    out.reserve(code.size());
    for (char16_t c : code) {
        if (c == u'-' || c == u' ' || c == u'\t') continue;
        out += Pyx::AsciiUpper(c);
    }
    return out;
}

bool IsHomeCode(std::u16string_view code) {
    uint64_t serial = 0;
    return DecodeHomeCode(code, serial);
}

bool DecodeHomeCode(std::u16string_view code, uint64_t& serial) {
    std::u16string text = Normalise(code);
    if (text.size() != 8) return false;
    int values[8];
    for (int n = 0; n < 8; ++n) {
        char16_t& c = text[static_cast<std::size_t>(n)];
        // These six letters are not in the home alphabet, so the replacement must come before the
        // lookup, or Value would answer -1.
        switch (c) {
            case u'O': c = u'0'; break;
            case u'I':
            case u'L': c = u'1'; break;
            case u'Z': c = u'2'; break;
            case u'S': c = u'5'; break;
            case u'B': c = u'8'; break;
            default: break;
        }
        values[n] = Value(kHomeAlphabet, c);
        if (values[n] < 0) return false;
    }
    if (values[7] != HomeCheck(values)) return false;
    serial = 0;
    // Base 26, first character most significant. The largest result, 26^7 - 1 = 8031810175, does
    // not fit 32 bits, hence the 64-bit serial.
    for (int n = 0; n < 7; ++n) serial = serial * 26 + static_cast<uint64_t>(values[n]);
    return true;
}

bool DecodeProduct(std::u16string_view twelve, int32_t& number) {
    if (twelve.size() != 12) return false;
    int values[12];
    for (int n = 0; n < 12; ++n) {
        values[n] = Value(kProductAlphabet, twelve[static_cast<std::size_t>(n)]);
        // A character outside the alphabet has no value: it can neither check
        // nor carry part of a number.
        if (values[n] < 0) return false;
    }
    int a, b;
    ProductChecks(values, a, b);
    if (values[10] != a || values[11] != b) return false;
    const uint8_t key = static_cast<uint8_t>(values[0] << 4 | values[1]);
    const int* nibbles = values + 2;
    uint8_t plain[4];
    for (int k = 0; k < 4; ++k) {
        const uint8_t byte = static_cast<uint8_t>(nibbles[kHighNibble[k]] << 4 | nibbles[kLowNibble[k]]);
        plain[k] = byte ^ KeyByte(key, k);
    }
    const uint32_t raw = static_cast<uint32_t>(plain[2]) | static_cast<uint32_t>(plain[0]) << 8 |
                         static_cast<uint32_t>(plain[3]) << 16 | static_cast<uint32_t>(plain[1]) << 24;
    // Takes off the key that MakeProductCode added. Unsigned arithmetic wraps, so number -1 with
    // key 1 is carried as 0 and comes back as -1.
    number = static_cast<int32_t>(raw - key);
    return true;
}

std::u16string MakeHomeCode(uint32_t serial) {
    int values[8];
    for (int n = 6; n >= 0; --n) {
        values[n] = static_cast<int>(serial % 26);
        serial /= 26;
    }
    values[7] = HomeCheck(values);
    std::u16string out;
    for (int v : values) out += kHomeAlphabet[static_cast<std::size_t>(v)];
    return out;
}

std::u16string MakeProductCode(char16_t classLetter, int32_t number, uint8_t key) {
    const uint32_t raw = static_cast<uint32_t>(number) + key;
    // The byte order DecodeProduct reassembles: raw 0x11223344 is stored as 0x33, 0x11, 0x44,
    // 0x22.
    const uint8_t plain[4] = {static_cast<uint8_t>(raw >> 8), static_cast<uint8_t>(raw >> 24),
                              static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 16)};
    int values[12] = {key >> 4, key & 15};
    for (int k = 0; k < 4; ++k) {
        const uint8_t byte = plain[k] ^ KeyByte(key, k);
        values[2 + kHighNibble[k]] = byte >> 4;
        values[2 + kLowNibble[k]] = byte & 15;
    }
    ProductChecks(values, values[10], values[11]);
    std::u16string out(1, classLetter);
    for (int v : values) out += kProductAlphabet[static_cast<std::size_t>(v)];
    return out;
}

}  // namespace KVRShareCode
