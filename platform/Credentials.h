// Sign-in credentials handed from one program of the system to the next.
//
// A program that starts another with a signed-in user passes the user name and the
// password in the child's environment (UTF-8), never on its command line.
// TakeEnvironmentText removes such a variable from the environment at once, so no
// program started later sees it, overwrites the environment's copy of its text, and
// answers the text (nullopt when it was not set). WipeText overwrites a secret the
// caller holds and empties it, once the step that needed it is done.
#pragma once

#include <optional>
#include <string>

namespace velmora::platform {

inline constexpr char kLoginUserVariable[] = "VELMORA_LOGIN_USERNAME";
inline constexpr char kLoginPasswordVariable[] = "VELMORA_LOGIN_PASSWORD";

std::optional<std::u16string> TakeEnvironmentText(const char* name);
void WipeText(std::u16string& text);

}  // namespace velmora::platform
