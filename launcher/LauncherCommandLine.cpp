/*
 * Turns the launcher's arguments, environment variables and registry hand-over text into plain
 * structs, and a request into the main program's command line and environment. The parsing and
 * building functions keep no state between calls, and the file system is asked only through the
 * isFile callback. To let the environment win over the arguments, parse the arguments first and
 * then pass the result to TakeCredentialsFromEnvironment.
 */
#include "launcher/LauncherCommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Pyx/PyxBasis/PyxText.h"
#include "platform/CommandLine.h"

namespace velmora::launcher {
namespace {

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::u16string_view Trim(std::u16string_view text) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

LauncherArguments ParseLauncherArguments(const std::vector<std::u16string>& arguments) {
    return ParseLauncherArguments(arguments, [](const std::u16string& a) {
        // With an error_code a failed lookup gives false instead of an exception, so an unreadable
        // path starting with '/' is passed on as a switch.
        std::error_code ec;
        return std::filesystem::is_regular_file(Pyx::N(a), ec);
    });
}

LauncherArguments ParseLauncherArguments(const std::vector<std::u16string>& arguments,
                                         const std::function<bool(const std::u16string&)>& isFile) {
    LauncherArguments out;
    bool haveFile = false;
    for (const std::u16string& a : arguments) {
        // 9 is the length of either prefix, and a repeated prefix replaces the earlier value.
        // Tested ahead of the file branch, which would otherwise take "Username=a" as the file to
        // open.
        if (StartsWith(a, u"Username=")) {
            out.user = a.substr(9);
        } else if (StartsWith(a, u"Password=")) {
            out.password = a.substr(9);
        } else if (!a.empty() && (a[0] == u'-' || a[0] == u'+' || (a[0] == u'/' && !isFile(a)))) {
            // The blank goes in front, so BuildMainProgramStart can append the text directly after
            // "-StartKVR".
            out.passThrough += u' ';
            out.passThrough += a;
        } else if (!haveFile) {
            out.file = a;
            haveFile = true;
        }
    }
    return out;
}

void TakeCredentialsFromEnvironment(LauncherArguments& arguments) {
    for (auto [name, field] : {std::pair{kLoginUserVariable, &arguments.user}, {kLoginPasswordVariable, &arguments.password}})
        if (std::optional<std::u16string> value = platform::TakeEnvironmentText(name)) *field = std::move(*value);
}

OpenFileHandOver ParseOpenFileHandOver(std::u16string_view value) {
    OpenFileHandOver out;
    size_t user = value.find(u"Username=");
    size_t password = value.find(u"Password=");
    if (user == std::u16string_view::npos || password == std::u16string_view::npos) {
        out.file = value;
        return out;
    }
    // The file is what comes before "Username=" less the blank that separates them.
    std::u16string_view file = value.substr(0, user == 0 ? 0 : user - 1);
    std::u16string_view name;
    // In "x.home Username=u Password=p" user is 7 and password 18, so the name is the 2 characters
    // from 16, "u " before trimming. The test keeps the unsigned subtraction from wrapping when
    // "Password=" comes first.
    if (password > user + 9) name = value.substr(user + 9, password - user - 9);
    out.file = Trim(file);
    out.user = Trim(name);
    out.password = Trim(value.substr(password + 9));
    // Credentials count only as a pair: with one half empty both are cleared, while the file is
    // kept.
    out.credentials = !out.user.empty() && !out.password.empty();
    if (!out.credentials) {
        out.user.clear();
        out.password.clear();
    }
    return out;
}

bool IsLinkFile(std::u16string_view file) {
    // Keeps size() - 8 from wrapping below zero for a shorter name.
    if (file.size() < 8) return false;
    return Pyx::WCompareNoCase(file.substr(file.size() - 8), u".kvrlink") == 0;
}

MainProgramStart BuildMainProgramStart(const MainProgramRequest& request) {
    MainProgramStart out;
    out.commandLine = u"velmora.exe -StartKVR";
    if (request.credentials) {
        out.environment.emplace_back(kLoginUserVariable, Pyx::N(request.user));
        out.environment.emplace_back(kLoginPasswordVariable, Pyx::N(request.password));
    }
    out.commandLine += request.passThrough;
    if (request.coreDumps) out.commandLine += u" -CoreDumps=1";
    if (!request.file.empty()) {
        out.commandLine += u' ';
        // Ends without a blank, so the quoted name that follows joins the switch as one argument.
        if (IsLinkFile(request.file)) out.commandLine += u"-SetCurrentDirectory=1 -KVRLinkFile=";
        out.commandLine += platform::QuoteArgumentAlways(request.file);
    }
    return out;
}

}  // namespace velmora::launcher
