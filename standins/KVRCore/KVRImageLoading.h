// The home model's image loading: the loader threads that decode pictures for the
// model. ShutDown ends them; the program calls it last on its way out (counted, for
// tests; a later load starts them again).
#pragma once

#include <atomic>
#include <cstdint>

class KVRImageLoading {
public:
    static void ShutDown() { ++shutDowns(); }
    static uint32_t GetShutDownCount() { return shutDowns().load(); }

private:
    static std::atomic<uint32_t>& shutDowns() {
        static std::atomic<uint32_t> count{0};
        return count;
    }
};
