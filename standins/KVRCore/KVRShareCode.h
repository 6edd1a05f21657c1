// Share codes: the texts that name a shared home or a shared product (a
// component or a material) on the web service. The program reads them; the
// web service issues them; both use these alphabets and checks.
//
// Home-share code: eight characters of a 26-symbol alphabet (sixteen capital
// letters without look-alikes, and the ten digits); the eighth is a check
// character computed from the first seven. A typed code is normalised first:
// "-", blanks and tabs are dropped, letters become capitals, and O, I, L, Z,
// S, B read as 0, 1, 1, 2, 5, 8.
//
// Product-share code: a class letter ("C" component, "M" material) and twelve
// characters of a 16-letter alphabet, each a 4-bit value: two key characters,
// eight characters that carry the scrambled 32-bit product number, and two
// check characters over the first ten. Normalising drops "-", blanks and tabs
// and makes capitals. Every character must belong to the alphabet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace KVRShareCode {

// "-", blanks and tabs dropped, ASCII letters in capitals.
std::u16string Normalise(std::u16string_view code);

bool IsHomeCode(std::u16string_view code);
// A typed home code's serial, the seven characters before the check as a number (what
// MakeHomeCode made it from); false for a text that is no home code.
bool DecodeHomeCode(std::u16string_view code, uint64_t& serial);

// The twelve characters after the class letter (already normalised).
bool DecodeProduct(std::u16string_view twelve, int32_t& number);

// Issuing codes, for the web service (and tests): the home code with the
// given serial (serials below 26^7 give distinct codes), and the product code
// of a class letter, a number and a scrambling key.
std::u16string MakeHomeCode(uint32_t serial);
std::u16string MakeProductCode(char16_t classLetter, int32_t number, uint8_t key);

}  // namespace KVRShareCode
