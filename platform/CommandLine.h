// Windows-style command lines.
//
// SplitCommandLine follows the original platform's CommandLineToArgvW:
//  - the program name (first argument) ends at the first blank or tab, or, when
//    it starts with a double quote, at the next double quote (no backslash
//    rules there); a line that starts with a blank has an empty program name;
//  - the other arguments are separated by blanks and tabs outside quotes;
//    2n backslashes before a double quote give n backslashes and the quote opens
//    or closes a quoted part; 2n+1 backslashes before a quote give n backslashes
//    and a literal quote; backslashes not before a quote stay as they are;
//    inside a quoted part, two double quotes give a literal quote and end it.
// An empty line gives no arguments.
//
// QuoteArgument is the inverse for one argument: it is left alone when it is not
// empty and holds no blank, tab or double quote; otherwise it is wrapped in
// quotes with its quotes and the backslashes before them escaped. For every
// argument vector, SplitArguments(JoinArguments(args)) == args, and for a
// program name without double quotes SplitCommandLine(JoinCommandLine(p, args))
// gives p followed by args.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line);
// The same rules without the program-name rule: every word is an argument.
std::vector<std::u16string> SplitArguments(std::u16string_view text);

std::u16string QuoteArgument(std::u16string_view argument);
// The argument in double quotes whatever it holds (for formats that always quote a value).
std::u16string QuoteArgumentAlways(std::u16string_view argument);
// Quoted arguments joined by single blanks.
std::u16string JoinArguments(const std::vector<std::u16string>& arguments);
// The program name (quoted when it holds a blank or tab, or is empty), then the arguments.
std::u16string JoinCommandLine(std::u16string_view program, const std::vector<std::u16string>& arguments);

}  // namespace velmora::platform
