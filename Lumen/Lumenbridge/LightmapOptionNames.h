// The engine options the lightmap bridge reads (names ignore ASCII case).
#pragma once

namespace lmif::options {

inline constexpr char16_t kNoLumenhost[] = u"nolumenhost";        // presence: in-process back end
inline constexpr char16_t kDllPath[] = u"lmDllPath";              // text: folder of the baker build
inline constexpr char16_t kForceSSE3MT[] = u"lmForceSSE3MT";      // presence: Core\SSSE3MT
inline constexpr char16_t kForceSSSE3MT[] = u"lmForceSSSE3MT";    // presence: Core\SSSE3MT
inline constexpr char16_t kForceSSE3[] = u"lmForceSSE3";          // presence: Core\SSSE3
inline constexpr char16_t kForceSSSE3[] = u"lmForceSSSE3";        // presence: Core\SSSE3
inline constexpr char16_t kForceSSE[] = u"lmForceSSE";            // presence: Core\SSE
inline constexpr char16_t kForceNoSSE[] = u"lmForceNoSSE";        // presence: Core\noSSE
inline constexpr char16_t kNetwork[] = u"lmnw";                   // boolean: network builds too
inline constexpr char16_t kNetworkOnly[] = u"lmnwonly";           // boolean: network builds only
inline constexpr char16_t kIPCTimeout[] = u"lmIPCTimeout";        // unsigned ms, default 3000
inline constexpr char16_t kLumenhost[] = u"lumenhost";            // text: server program
inline constexpr char16_t kLumenhost64[] = u"lumenhost64";        // presence: "_64" server name
inline constexpr char16_t kLumenhostConsole[] = u"lumenhostConsole";  // presence: server with console
inline constexpr char16_t kLogFile[] = u"logfile";                // text: the caller's log file

}  // namespace lmif::options
