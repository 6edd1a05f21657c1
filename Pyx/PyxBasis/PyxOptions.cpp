/*
 * Turns a command line into named options and reads them back as typed values. SplitRaw cuts the
 * text into entries and Apply stores each under its lower-case name, in the order given, so later
 * entries replace or extend earlier ones. The Get overloads look at the first value of an option,
 * while GetAll and GetNext reach the others. The result of a read tells whether the option is
 * present, not whether its value could be understood. The PString and String forms at the end
 * build on the UTF-16 ones.
 */
#include "Pyx/PyxBasis/PyxOptions.h"

#include "Pyx/PyxBasis/PyxText.h"

namespace Pyx {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Text made only of blanks gives an empty string: the first loop runs to the end and the second
// has nothing left to do.
std::u16string Trim(std::u16string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return std::u16string(s.substr(b, e - b));
}

// The first value of an entry; null for a bare flag.
const std::u16string* FirstValue(const std::vector<std::u16string>& values) {
    return values.empty() ? nullptr : &values.front();
}

}  // namespace

// Quotes are dropped but protect blanks, "=" and a leading sign: LogFile="a b" -x gives the
// entries LogFile=a b and -x. An unclosed quote runs to the end of the text.
std::vector<std::u16string> Options::SplitRaw(std::u16string_view raw) {
    // First cut at blanks outside quotes, keeping each word's quoting state and
    // the blanks before it, then join the words that continue a value.
    struct Word {
        std::u16string text;    // quotes removed
        std::u16string blanks;  // the blanks that preceded it
        bool startsEntry;       // begins with - or +, or holds = outside quotes
    };
    std::vector<Word> words;
    std::u16string cur, blanks;
    bool inQuotes = false, any = false, hasEq = false, first = true, prefixed = false;
    auto flush = [&] {
        if (any)
            words.push_back(Word{cur, blanks, prefixed || hasEq});
        cur.clear();
        blanks.clear();
        any = hasEq = prefixed = false;
        first = true;
    };
    for (char16_t c : raw) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            // Marks a word even when the quotes hold nothing, so "" still counts as one. The sign
            // test is over as well: a "-" after an opening quote does not start an entry.
            any = true;
            first = false;
        } else if (!inQuotes && IsBlank(c)) {
            if (any)
                flush();
            // Added after the flush, which clears the list, so these blanks belong to the word
            // that follows.
            blanks.push_back(c);
        } else {
            if (first && !inQuotes && (c == u'-' || c == u'+'))
                prefixed = true;
            if (!inQuotes && c == u'=')
                hasEq = true;
            cur.push_back(c);
            any = true;
            first = false;
        }
    }
    // The last word has no blank after it to end it.
    flush();

    std::vector<std::u16string> out;
    bool lastHasValue = false;
    for (auto& w : words) {
        // Joining leaves lastHasValue set, so a value may run over several words, with its blanks
        // kept as typed. After a bare flag nothing is joined: "-run foo" stays two entries.
        if (!w.startsEntry && lastHasValue) {
            // An unquoted value with blanks, such as -Load=d:\homes\my house.home.
            out.back() += w.blanks;
            out.back() += w.text;
            continue;
        }
        // Has to be worked out before the text is moved into the result.
        lastHasValue = w.startsEntry && w.text.find(u'=') != std::u16string::npos;
        out.push_back(std::move(w.text));
    }
    return out;
}

// Only ASCII letters are folded; names that differ in the case of other letters stay separate
// options.
std::u16string Options::Key(std::u16string_view name) {
    std::u16string k(name);
    for (auto& c : k)
        c = Pyx::AsciiLower(c);
    return k;
}

// A leading "+" adds to the values already there, while "-" or no sign replaces them: "-a=1 -a=2"
// leaves 2, "-a=1 +a=2" leaves 1 and 2. Only the first "=" divides, so "-a=b=c" has the value
// "b=c".
void Options::Apply(std::u16string_view entry) {
    bool append = false;
    if (!entry.empty() && (entry[0] == u'-' || entry[0] == u'+')) {
        append = entry[0] == u'+';
        entry.remove_prefix(1);
    }
    std::size_t eq = entry.find(u'=');
    std::u16string_view name = entry.substr(0, eq);
    if (name.empty())
        return;  // "-", "=x": nothing to name
    Entry& e = options_[Key(name)];
    // Keeps the spelling of the first entry that named the option.
    if (e.name.empty())
        e.name = std::u16string(name);
    if (eq == std::u16string_view::npos) {
        // A bare "+name" keeps earlier values, and creates the option as a flag when there are
        // none.
        if (!append)
            e.values.clear();  // a bare "-name" is a flag
        return;
    }
    std::u16string value(entry.substr(eq + 1));
    if (!append)
        e.values.clear();
    e.values.push_back(std::move(value));
}

// Adds to the options already held. The result is true as soon as the text holds an entry, even
// one such as "-" that Apply drops.
bool Options::ProcessRaw(std::u16string_view raw) {
    auto entries = SplitRaw(raw);
    for (const auto& e : entries)
        Apply(e);
    return !entries.empty();
}

// Starts from an empty option set, but separators set earlier stay in force, since Clear leaves
// them alone.
void Options::Init(OptionName name, std::u16string_view text) {
    Clear();
    name_ = std::u16string(name.text);
    ProcessRaw(text);
}

void Options::Clear() { options_.clear(); }

bool Options::Remove(OptionName name) { return options_.erase(Key(name.text)) > 0; }

// The result points into options_, so it must not be kept across a change to the options.
const Options::Entry* Options::Find(std::u16string_view name) const {
    auto it = options_.find(Key(name));
    return it == options_.end() ? nullptr : &it->second;
}

bool Options::Get(OptionName name) const { return Find(name.text) != nullptr; }

// A bare flag means true. A value that is none of the known words, such as "maybe", leaves the
// default in place, yet the result is still true because the option exists.
bool Options::Get(OptionName name, bool& value, bool def) const {
    value = def;
    const Entry* e = Find(name.text);
    if (!e)
        return false;
    const std::u16string* v = FirstValue(e->values);
    if (!v) {
        value = true;
        return true;
    }
    std::u16string t = Trim(*v);
    if (t == u"1" || Pyx::EqualNoCase(t, u"true") || Pyx::EqualNoCase(t, u"yes") || Pyx::EqualNoCase(t, u"on"))
        value = true;
    else if (t == u"0" || Pyx::EqualNoCase(t, u"false") || Pyx::EqualNoCase(t, u"no") || Pyx::EqualNoCase(t, u"off"))
        value = false;
    return true;
}

// A number option: the default unless the first value starts with a number.
template <typename T, typename Parse>
bool Options::GetNumber(std::u16string_view name, T& value, T def, Parse parse) const {
    value = def;
    const Entry* e = Find(name);
    if (!e)
        return false;
    if (const std::u16string* v = FirstValue(e->values)) {
        const char16_t* end = nullptr;
        auto n = parse(v->c_str(), &end);
        // The parser leaves end at the start when it finds no number, and then the default stays.
        if (end != v->c_str())
            value = static_cast<T>(n);
    }
    return true;
}

// The lambda fixes the base, so GetNumber can call the integer and floating-point parsers in the
// same way.
bool Options::Get(OptionName name, int32_t& value, int32_t def) const {
    return GetNumber(name.text, value, def, [](const char16_t* t, const char16_t** e) { return WcsToL(t, e, 10); });
}

bool Options::Get(OptionName name, uint32_t& value, uint32_t def) const {
    return GetNumber(name.text, value, def, [](const char16_t* t, const char16_t** e) { return WcsToUL(t, e, 10); });
}

bool Options::Get(OptionName name, float& value, float def) const {
    return GetNumber(name.text, value, def, [](const char16_t* t, const char16_t** e) { return WcsToD(t, e); });
}

// The value is returned untrimmed. A bare flag gives an empty string rather than the default,
// which is used only when the option is absent.
bool Options::Get(OptionName name, std::u16string& value, std::u16string_view def) const {
    const Entry* e = Find(name.text);
    if (!e) {
        value = std::u16string(def);
        return false;
    }
    const std::u16string* v = FirstValue(e->values);
    value = v ? *v : std::u16string();
    return true;
}

// Gives an empty list both for a missing option and for a bare flag; Get(name) tells them apart.
std::vector<std::u16string> Options::GetAll(OptionName name) const {
    const Entry* e = Find(name.text);
    return e ? e->values : std::vector<std::u16string>();
}

// Separators apply when elements are read, so they can be set before or after the option itself.
void Options::SetSeparators(OptionName name, std::u16string_view separators) {
    separators_[Key(name.text)] = std::u16string(separators);
}

// Splits every value at the option's separators, trims the pieces and drops empty ones: with ";"
// the value "a; b;;c" gives a, b and c. Without separators each value is one element.
std::vector<std::u16string> Options::Elements(const std::u16string& key, const Entry& e) const {
    auto sep = separators_.find(key);
    const std::u16string none;
    const std::u16string& separators = sep == separators_.end() ? none : sep->second;
    std::vector<std::u16string> out;
    for (const auto& v : e.values) {
        std::size_t start = 0;
        for (std::size_t i = 0; i <= v.size(); ++i) {
            // The loop goes one step past the last character so that the end of the value closes
            // its last element.
            if (i == v.size() || separators.find(v[i]) != std::u16string::npos) {
                std::u16string t = Trim(std::u16string_view(v).substr(start, i - start));
                if (!t.empty())
                    out.push_back(std::move(t));
                start = i + 1;
            }
        }
    }
    return out;
}

// The cursor counts elements across all values of the option and starts at 0. The list is built
// anew on each call, so changing the option or its separators during a walk can shift the
// positions. At the end, element and cursor are left as they were.
bool Options::GetNext(OptionName name, std::u16string& element, int32_t& cursor) const {
    const Entry* e = Find(name.text);
    if (!e || cursor < 0)
        return false;
    auto elements = Elements(Key(name.text), *e);
    if (static_cast<std::size_t>(cursor) >= elements.size())
        return false;
    element = elements[static_cast<std::size_t>(cursor)];
    ++cursor;
    return true;
}

}  // namespace Pyx

namespace Pyx {

bool Options::Get(OptionName name, PString& value, const PString& def) const {
    std::u16string v;
    // The empty default passed here is never seen by the caller, who gets def instead.
    if (!Get(name, v, u"")) {
        value = def;
        return false;
    }
    value = PString(v.c_str(), static_cast<uint32_t>(v.size()));
    return true;
}

bool Options::Get(OptionName name, String& value, const String& def) const {
    std::u16string v;
    if (!Get(name, v, u"")) {
        value = def;
        return false;
    }
    value.Assign(v.c_str(), static_cast<int>(v.size()));
    return true;
}

// The UTF-16 overload moves the cursor; on false both arguments keep their values.
bool Options::GetNext(OptionName name, PString& element, int32_t& cursor) const {
    std::u16string e;
    if (!GetNext(name, e, cursor))
        return false;
    element = PString(e.c_str(), static_cast<uint32_t>(e.size()));
    return true;
}

}  // namespace Pyx
