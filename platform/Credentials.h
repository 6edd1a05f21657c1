// Sign-in credentials handed from one program of the system to the next.
//
// A program that starts another with a signed-in user passes the user name and the
// password in the child's environment (UTF-8), never on its command line.
// TakeEnvironmentText removes such a variable from the environment at once, so no
// program started later sees it, and answers its text (nullopt when it was not set).
#pragma once

#include <optional>
#include <string>

namespace velmora::platform {

inline constexpr char kLoginUserVariable[] = "VELMORA_LOGIN_USERNAME";
inline constexpr char kLoginPasswordVariable[] = "VELMORA_LOGIN_PASSWORD";

std::optional<std::u16string> TakeEnvironmentText(const char* name);

}  // namespace velmora::platform
