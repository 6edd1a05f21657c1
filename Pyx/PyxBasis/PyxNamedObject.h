// Names and rights of the engine's named system objects (events, semaphores,
// shared-memory queues, pipes, process watches).
//
// SystemObjectName gives the name in the system's shared-memory namespace:
// "/velmora.<uid>.<name with every byte outside A-Z a-z 0-9 . _ - escaped>", so
// two users never meet and a name can reach no other folder. Empty when the
// name is null, empty or the result is too long for a named semaphore.
// OwnedByUsOnly is true when an object found under such a name belongs to this
// user and nobody else may read or write it (an object that fails it is never
// joined).
// SocketFolder is the folder of the user's named sockets: $VELMORA_RUNTIME_DIR/ipc,
// else $XDG_RUNTIME_DIR/velmora, else the private runtime folder in the shared
// temporary folder (PyxRuntimeFolder.h, the one the window bus uses); created
// 0700 when missing and refused (empty) when it is not this user's alone, and so
// is one in a $VELMORA_RUNTIME_DIR that is relative or not this user's alone (the
// check the instance lock makes of the same folder).
// MonotonicDeadline is the time-out of a wait on a shared lock or condition
// (whose clock is the monotonic one), `timeoutMs` from now. MillisecondsLeft is
// what remains until `deadline` in whole milliseconds, rounded up (0 once it has
// passed), so a wait for it never ends before its time.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace Pyx {

std::string SystemObjectName(const char16_t* name);
bool OwnedByUsOnly(const struct stat& st);
std::string SocketFolder();
timespec MonotonicDeadline(uint32_t timeoutMs);
uint32_t MillisecondsLeft(std::chrono::steady_clock::time_point deadline);

}  // namespace Pyx
