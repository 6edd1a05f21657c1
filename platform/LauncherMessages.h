// The launcher's private window messages (the user range: 0x400 + 0x100 + n),
// the one list that the launcher and the patch applier (which posts the status,
// progress and finished messages to the launcher's status form) both use.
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
//
// 0x50A carries its own copy of the proxy text as the message's bytes
// (UTF-16LE, in-process posts only; lParam stays 0), so a late delivery
// after the internet test closed reads nothing of the test's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/MessageWire.h"

namespace velmora::platform::launcher_msg {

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

// 0x50A to the options dialog's Internet page with wParam 1 and the proxy text.
inline WindowMessage ProxyAdviceMessage(WindowHandle page, std::u16string_view proxy) {
    WindowMessage m{page, ProxyAdvice, 1, 0, 0, {}};
    for (char16_t c : proxy) {
        m.copyData.push_back(static_cast<uint8_t>(c & 0xFF));
        m.copyData.push_back(static_cast<uint8_t>(c >> 8));
    }
    return m;
}

// The proxy text a 0x50A carries (an odd last byte is ignored).
inline std::u16string ProxyAdviceText(const WindowMessage& m) {
    std::u16string text;
    for (size_t i = 0; i + 1 < m.copyData.size(); i += 2)
        text.push_back(static_cast<char16_t>(m.copyData[i] | m.copyData[i + 1] << 8));
    return text;
}

}  // namespace velmora::platform::launcher_msg
