// Included first by every header of testing/. Test support compiles only into what links a
// target of testing/ (test, benchmark and fuzz programs and their helpers): those targets
// carry VELMORA_TEST_SUPPORT with the include root of testing/ (cmake/VelmoraModule.cmake).
// Product code that reaches a header here by any path, a relative one included, stops here.
#pragma once

#ifndef VELMORA_TEST_SUPPORT
#error "testing/ serves tests only: product code never includes it"
#endif
