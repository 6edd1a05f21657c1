// Which sanitizer a test build carries, for the few tests that must know.
//
// VELMORA_ASAN is 1 in an AddressSanitizer build and 0 otherwise. g++ says so with
// __SANITIZE_ADDRESS__, clang only through __has_feature(address_sanitizer).
#pragma once

#include "TestSupportOnly.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif
#ifndef VELMORA_ASAN
#define VELMORA_ASAN 0
#endif
