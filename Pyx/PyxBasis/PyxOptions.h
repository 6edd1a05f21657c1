// Engine options: the option set that the application builds from its command
// line and that the program adds to while it starts.
//
// Raw option text is a blank-separated list of entries. Double quotes group
// blanks into an entry and are removed; a backslash is an ordinary character
// (so "Plugins\Foo\" ends with a backslash). A word that neither begins with
// - or + nor holds = continues the value of the entry before it, blanks kept,
// so an unquoted path such as -Load=d:\homes\my house.home stays one value.
// Entry forms:
//   -name          flag: the option is present, with no value
//   -name=value    sets the option to this one value (earlier values go)
//   +name=value    adds one more value to the option (list options such as
//                  PluginDir, given once per folder)
//   name=value, name   as the "-" forms (the engine command line carries
//                  LogFile=... and the program adds HideWindow this way)
// Option names compare without regard to ASCII case. A single option value can
// itself be a list: SetSeparators names its separator characters and GetNext
// walks its elements (over every value of a "+" option, in order).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Pyx/PyxBasis/PyxPString.h"
#include "Pyx/PyxBasis/PyxString.h"

namespace Pyx {

// An option name as callers hold it: a literal, an interned or owned string.
struct OptionName {
    OptionName(std::u16string_view t) : text(t) {}  // NOLINT: implicit by design
    OptionName(const char16_t* t) : text(t ? std::u16string_view(t) : std::u16string_view()) {}  // NOLINT
    OptionName(const std::u16string& t) : text(t) {}  // NOLINT
    OptionName(const PString& t) : text(t.View()) {}  // NOLINT
    OptionName(const String& t) : text(t.View()) {}   // NOLINT
    std::u16string_view text;
};

class Options {
public:
    Options() = default;

    // Replaces the whole set with the options of `text`; `name` names the set.
    void Init(OptionName name, std::u16string_view text);
    // Adds the options of one raw text. Returns false when the text holds no entry.
    bool ProcessRaw(std::u16string_view raw);

    const std::u16string& GetName() const { return name_; }

    // Flag: true when the option was given, with or without a value.
    bool Get(OptionName name) const;
    // Value lookups: true when the option was given. The value receives the
    // option's (first) value, or the default when the option is absent or its
    // text does not read as the type. A bare flag reads as true.
    bool Get(OptionName name, bool& value, bool def) const;
    bool Get(OptionName name, int32_t& value, int32_t def) const;
    bool Get(OptionName name, uint32_t& value, uint32_t def) const;
    bool Get(OptionName name, float& value, float def) const;
    bool Get(OptionName name, std::u16string& value, std::u16string_view def) const;
    bool Get(OptionName name, PString& value, const PString& def) const;
    bool Get(OptionName name, String& value, const String& def) const;

    // All values of an option in the order given (empty when absent).
    std::vector<std::u16string> GetAll(OptionName name) const;

    // Separator characters of one option's list values (none by default).
    void SetSeparators(OptionName name, std::u16string_view separators);
    // Next element of a list option. `cursor` starts at 0 and is advanced by each
    // call; false when no element is left. Elements are trimmed of blanks; empty
    // elements are skipped.
    bool GetNext(OptionName name, std::u16string& element, int32_t& cursor) const;
    bool GetNext(OptionName name, PString& element, int32_t& cursor) const;

    // Removes an option. True when it was present.
    bool Remove(OptionName name);
    // Removes every option (separators stay).
    void Clear();
    std::size_t Count() const { return options_.size(); }

    // Splits raw text into entries as described above (exposed for callers that
    // build or check option texts).
    static std::vector<std::u16string> SplitRaw(std::u16string_view raw);

    // Writes the options into an open file, one entry a line, in the raw form
    // ProcessRaw reads back (PyxOptionsDump.cpp). `leaveOut` names options not
    // to write, separated by ", " (names compared without ASCII case).
    void DumpToFile(class File& file, const char16_t* leaveOut = nullptr) const;
    // The same lines as one text.
    std::u16string DumpText(const char16_t* leaveOut = nullptr) const;

private:
    struct Entry {
        std::u16string name;                 // as first given
        std::vector<std::u16string> values;  // empty: a bare flag
    };
    static std::u16string Key(std::u16string_view name);
    const Entry* Find(std::u16string_view name) const;
    template <typename T, typename Parse>
    bool GetNumber(std::u16string_view name, T& value, T def, Parse parse) const;
    void Apply(std::u16string_view entry);
    std::vector<std::u16string> Elements(const std::u16string& key, const Entry& e) const;

    std::u16string name_;
    std::map<std::u16string, Entry> options_;
    std::map<std::u16string, std::u16string> separators_;  // by key; kept when an option is absent
};

}  // namespace Pyx
