// The launcher's private window messages (the user range: 0x400 + 0x100 + n).
// Senders post them; only 0x50D is sent. Status texts travel as string ids
// that the receiving window looks up in the user's language.
//
//   message                  receiver            wParam               lParam
//   0x500 Status             status form         main string id       prefix string id
//   0x501 ProgressRange      status form         lower bound          upper bound
//   0x502 ProgressPos        status form         position             -
//   0x503 EnableStart        status form         1 enable, 0 disable  -
//   0x504 Navigate           start-page view     -                    -
//   0x505 TestAddStep        internet test       label string id      picture kind
//   0x506 TestSetStep        internet test       label string id / 0  picture kind
//   0x507 TestNothing        internet test       -                    -
//   0x508 TestFlushLog       internet test       -                    -
//   0x509 TestDone           internet test       0                    0
//   0x50A ProxyAdvice        options page        non-zero             proxy text
//   0x50B PatcherFinished    status form         0                    0
//   0x50C ShowProgress       status form         1 show, 0 hide       -
//   0x50D ConnectProgress    connecting dialog   percent waited       0
//   0x50E StartUpdate        status form         0                    0
#pragma once

#include <cstdint>

namespace velmora::launcher::msg {

constexpr uint32_t Status = 0x500;
constexpr uint32_t ProgressRange = 0x501;
constexpr uint32_t ProgressPos = 0x502;
constexpr uint32_t EnableStart = 0x503;
constexpr uint32_t Navigate = 0x504;
constexpr uint32_t TestAddStep = 0x505;
constexpr uint32_t TestSetStep = 0x506;
constexpr uint32_t TestNothing = 0x507;
constexpr uint32_t TestFlushLog = 0x508;
constexpr uint32_t TestDone = 0x509;
constexpr uint32_t ProxyAdvice = 0x50A;
constexpr uint32_t PatcherFinished = 0x50B;
constexpr uint32_t ShowProgress = 0x50C;
constexpr uint32_t ConnectProgress = 0x50D;
constexpr uint32_t StartUpdate = 0x50E;

}  // namespace velmora::launcher::msg
