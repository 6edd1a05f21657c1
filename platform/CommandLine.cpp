/*
 * Splits command lines into UTF-16 arguments and builds them again, with the backslash and quote
 * rules Windows programs use. SplitCommandLine reads the program name by simpler rules of its own,
 * then hands the rest to SplitRest, which SplitArguments uses from the start. The joining
 * functions mirror this: arguments go through QuoteArgument, the program name does not. A change
 * to the escaping on one side needs its match on the other, or arguments no longer survive the
 * round trip.
 */
#include "platform/CommandLine.h"

namespace velmora::platform {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Appends the arguments of `text` from position `i` on.
void SplitRest(std::u16string_view text, size_t i, std::vector<std::u16string>& out) {
    const size_t n = text.size();
    while (i < n) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i == n) break;
        std::u16string arg;
        bool quoted = false;
        // Blanks end an argument only outside quotes; an unclosed quote runs to the end of the
        // text.
        while (i < n && (quoted || !IsBlank(text[i]))) {
            if (text[i] == u'\\') {
                size_t count = 0;
                while (i < n && text[i] == u'\\') ++count, ++i;
                // Backslashes are special only right before a quote, where each pair gives one.
                // Three and a quote give one backslash and a literal quote; two and a quote give
                // one backslash, and the quote then opens or closes a quoted part.
                if (i < n && text[i] == u'"') {
                    arg.append(count / 2, u'\\');
                    if (count % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                    // An even count leaves the quote to the case below.
                } else {
                    arg.append(count, u'\\');
                }
            } else if (text[i] == u'"') {
                ++i;
                if (quoted && i < n && text[i] == u'"') {
                    arg += u'"';  // "" inside quotes: a literal quote, and the quoted part ends
                    ++i;
                    quoted = false;
                } else {
                    quoted = !quoted;
                }
            } else {
                arg += text[i++];
            }
        }
        // Pushed even when empty, so "" counts as an argument.
        out.push_back(std::move(arg));
    }
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> out;
    if (line.empty()) return out;
    size_t i = 0;
    if (line[0] == u'"') {
        size_t close = line.find(u'"', 1);
        // Without a closing quote, the whole rest is the name.
        if (close == std::u16string_view::npos) close = line.size();
        out.emplace_back(line.substr(1, close - 1));
        i = close < line.size() ? close + 1 : close;
    } else {
        while (i < line.size() && !IsBlank(line[i])) ++i;
        out.emplace_back(line.substr(0, i));
    }
    SplitRest(line, i, out);
    return out;
}

std::vector<std::u16string> SplitArguments(std::u16string_view text) {
    std::vector<std::u16string> out;
    SplitRest(text, 0, out);
    return out;
}

std::u16string QuoteArgument(std::u16string_view argument) {
    // An empty argument needs quotes, or it would vanish when split.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos)
        return std::u16string(argument);
    return QuoteArgumentAlways(argument);
}

std::u16string QuoteArgumentAlways(std::u16string_view argument) {
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Doubles the pending backslashes and adds one for the quote: \" becomes \\\".
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');  // before the closing quote
    out += u'"';
    return out;
}

std::u16string JoinArguments(const std::vector<std::u16string>& arguments) {
    std::u16string out;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += u' ';
        out += QuoteArgument(arguments[i]);
    }
    return out;
}

std::u16string JoinCommandLine(std::u16string_view program, const std::vector<std::u16string>& arguments) {
    std::u16string out;
    // Only wrapped, never escaped, since SplitCommandLine takes backslashes here literally.
    if (program.empty() || program.find_first_of(u" \t") != std::u16string_view::npos) {
        out = u"\"" + std::u16string(program) + u"\"";
    } else {
        out = std::u16string(program);
    }
    for (const auto& a : arguments) out += u" " + QuoteArgument(a);
    return out;
}

}  // namespace velmora::platform
