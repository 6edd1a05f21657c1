// The main program's entry (AppMain): run type and folders, the link file named on the
// command line, the hand-off to the launcher, the single-instance guard, the retry of an
// interrupted update, the engine application and its command line, plug-in vetting, the
// "Version" and "Script" modes, start-up pings, the fixed engine options, a home file
// named on the command line, and finally the main task, the user interface (made by
// `loadUserInterface` from the options; none when it is null) and the engine's task loop.
//
// `arguments` are the program's own arguments (without the program name). A switch
// counts only as a whole argument ("-StartKVR", "run_internal" or "-run_internal",
// "-Version", ...), never as part of a path. Answers the exit code: 0 after "--help" (its
// text on standard output), 2 for a command line it cannot take (KVRAnswerCommandLine; the
// reason on standard error), -1 for every other early end (a session file that cannot be
// read among them), 0 after "Script" mode, 1 when the session failed, else the task loop's
// result.
//
// The launcher hands a sign-in over in the environment (VELMORA_LOGIN_USERNAME,
// VELMORA_LOGIN_PASSWORD); AppMain takes both out of the environment before anything
// else starts, so no program started later inherits them, and gives them to the main
// task. They never reach the engine command line, the option set or the log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KVR/KVRUserInterface.h"

int AppMain(const std::vector<std::u16string>& arguments, KVRUserInterfaceLoader loadUserInterface);

// The home file named among the arguments: the last argument that ends in ".home"
// (ASCII case ignored) and does not begin with "-", as it was written; empty when none.
std::u16string KVRHomeArgument(const std::vector<std::u16string>& arguments);

// Whether `arguments` hold the switch `name` as a whole argument, with or without a
// leading '-' and with or without "=value".
bool KVRHasSwitch(const std::vector<std::u16string>& arguments, std::u16string_view name);

// The command-line text the link-file hand-over reads: the switch "-KVRLinkFile" with its
// path in double quotes, whether the path came in the same argument ("-KVRLinkFile=<path>",
// as the launcher passes it) or in the next one; empty when no argument names a link file.
std::u16string KVRLinkFileCommandLine(const std::vector<std::u16string>& arguments);

// Why the start is refused for an argument that would change the engine's options: the
// first argument holding a control character (a line break ends an option entry, whatever
// the argument is), or the first file named among the arguments (a home file as
// KVRHomeArgument finds one, or a link file's path) that holds a double quote (it would end
// its group) or that is relative and begins with "+" or "-" or holds "=" (read as an option
// of its own). `text` is the argument as it was written; both are empty when nothing is
// refused. The user's own switches ("-Title=...") are no file names.
struct KVRRefusedArgument {
    std::u16string text;
    std::u16string reason;
};
KVRRefusedArgument KVRRefuseArgument(const std::vector<std::u16string>& arguments);

// What velmora answers a command line it does not start on: asked for help ("--help",
// "-help", "-h", "-?" or "/?" as an argument), what it takes (`help`, for standard output,
// exit code 0); an argument it cannot take, the reason (`refusal`, exit code 2): an option
// written with two dashes ("--name"; velmora's switches take one), or a path that names no
// home file (velmora opens home files only; a link file comes after "-KVRLinkFile"). An
// argument with "=" before any path separator ("LogFile=...") and every "-Name" or
// "-Name=value" (or "+Name...") are the engine's options and pass. Null when velmora starts.
struct KVRCommandLineAnswer {
    int exitCode = 0;
    std::string help;
    std::u16string refusal;
};
std::optional<KVRCommandLineAnswer> KVRAnswerCommandLine(const std::vector<std::u16string>& arguments);

// The arguments as the engine's option text: the file names first, each in double quotes, so
// that none continues the value of an option before it, then the other arguments as the
// platform quotes them. With KVRRefuseArgument passed, no file name sets an option.
std::u16string KVREngineArguments(const std::vector<std::u16string>& arguments);
