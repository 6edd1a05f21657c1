/*
 * Splits an argument vector into program, switches and plain arguments, and can build a vector
 * from them again. Storing and looking up a switch both lower its name, so callers may use any
 * ASCII case. InitFromArgv replaces the earlier contents, while the append methods add to them.
 */
#include "CefCommandLine.h"

#include "Pyx/PyxBasis/PyxText.h"

void CefCommandLine::InitFromArgv(int argc, const char* const* argv) {
    program_.clear();
    switches_.clear();
    arguments_.clear();
    if (argc <= 0 || !argv) return;
    program_ = argv[0] ? argv[0] : "";
    bool switchesEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i] ? argv[i] : "";
        if (!switchesEnded && word == "--") {
            switchesEnded = true;
        } else if (!switchesEnded && word.size() > 2 && word.compare(0, 2, "--") == 0) {
            // Only the first = splits, so --url=a=b gives the name url and the value a=b.
            const std::size_t eq = word.find('=');
            if (eq == std::string::npos)
                switches_[Pyx::AsciiLower(word.substr(2))] = "";
            else
                switches_[Pyx::AsciiLower(word.substr(2, eq - 2))] = word.substr(eq + 1);
        } else {
            arguments_.push_back(word);
        }
    }
}

std::vector<std::string> CefCommandLine::GetArgv() const {
    std::vector<std::string> argv{program_};
    for (const auto& [name, value] : switches_) argv.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
    // Without this marker, an argument such as --x would be read back as a switch.
    if (!arguments_.empty()) {
        argv.push_back("--");
        argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    }
    return argv;
}

bool CefCommandLine::HasSwitch(const CefString& name) const { return switches_.count(Pyx::AsciiLower(name.ToString())) != 0; }

// A missing switch and one without a value both give an empty string; HasSwitch tells them apart.
CefString CefCommandLine::GetSwitchValue(const CefString& name) const {
    auto it = switches_.find(Pyx::AsciiLower(name.ToString()));
    return it == switches_.end() ? CefString() : CefString(it->second);
}

void CefCommandLine::AppendSwitchWithValue(const CefString& name, const CefString& value) {
    switches_[Pyx::AsciiLower(name.ToString())] = value.ToString();
}

std::vector<CefString> CefCommandLine::GetArguments() const {
    std::vector<CefString> out;
    for (const std::string& a : arguments_) out.emplace_back(a);
    return out;
}
