// The launcher's command line, the registry hand-over texts and the command
// line it starts the main program with.
//
// ParseLauncherArguments takes the arguments after the program name, each
// whole: "Username=<rest>" and "Password=<rest>" set the credentials, an
// argument starting with '-', '+' or '/' is appended to the pass-through text
// as one blank and the argument, and the first other argument is the file to
// open. Here absolute paths start with '/' too: an argument that names an
// existing file is a file, not a switch. Nothing is unquoted or trimmed.
// A password on the command line is visible to every user in the process list:
//
// TakeCredentialsFromEnvironment takes them from the environment instead.
//
// ParseOpenFileHandOver reads the registry value "OpenFile" that a self-update
// leaves: the file alone, or "<file> Username=<user> Password=<password>".
//
// MainProgramStart is "velmora.exe -StartKVR", the pass-through switches,
// " -CoreDumps=1" when crash dumps are on and the file in double quotes (after
// "-SetCurrentDirectory=1 -KVRLinkFile=" for a ".kvrlink" file). Credentials
// never go on the command line, where every user of the computer could read
// them: they travel in the child's environment as VELMORA_LOGIN_USERNAME and
// VELMORA_LOGIN_PASSWORD. A double quote or trailing backslash in the file
// name is escaped so that the name stays one argument.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Credentials.h"

namespace velmora::launcher {

struct LauncherArguments {
    std::u16string user;
    std::u16string password;
    std::u16string passThrough;
    std::u16string file;
    bool operator==(const LauncherArguments&) const = default;
};

LauncherArguments ParseLauncherArguments(const std::vector<std::u16string>& arguments);
// The credentials a caller hands over in the environment (VELMORA_LOGIN_USERNAME
// and VELMORA_LOGIN_PASSWORD, UTF-8), as the main program takes them: each
// variable that is set replaces the command line's value and is removed from
// the environment at once, so no program started later sees it.
void TakeCredentialsFromEnvironment(LauncherArguments& arguments);
// `isFile` answers whether an argument names an existing file.
LauncherArguments ParseLauncherArguments(const std::vector<std::u16string>& arguments,
                                         const std::function<bool(const std::u16string&)>& isFile);

struct OpenFileHandOver {
    std::u16string file;
    std::u16string user;
    std::u16string password;
    bool credentials = false;  // both user name and password non-empty
    bool operator==(const OpenFileHandOver&) const = default;
};

OpenFileHandOver ParseOpenFileHandOver(std::u16string_view value);

// True when the last 8 characters are ".kvrlink", ASCII case ignored.
bool IsLinkFile(std::u16string_view file);

using platform::kLoginPasswordVariable;
using platform::kLoginUserVariable;

struct MainProgramRequest {
    bool credentials = false;
    std::u16string user;
    std::u16string password;
    std::u16string passThrough;
    bool coreDumps = false;
    std::u16string file;
};

struct MainProgramStart {
    std::u16string commandLine;
    std::vector<std::pair<std::string, std::string>> environment;  // UTF-8
};

MainProgramStart BuildMainProgramStart(const MainProgramRequest& request);

}  // namespace velmora::launcher
