// Texts of HTTP requests.
//
// KVRFormEscape escapes, as %XX, only the characters that would break a
// URL-encoded form: '&', '=', '+', '%', blanks, control characters and bytes
// outside ASCII. Everything else (commas, slashes, colons, ...) stays as it is,
// so fixed request bodies such as "component_ids=12,40,7" go out byte for byte.
//
// KVRRedactAddress gives an address fit for a log line: the value of every
// "password=" field (query or form text) becomes "***".
#pragma once

#include <string>
#include <string_view>

std::string KVRFormEscape(std::string_view text);
std::string KVRRedactAddress(std::string_view address);
