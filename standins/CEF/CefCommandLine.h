// The runtime's command line: switches ("--name" or "--name=value"; names are
// kept in lower case, a later switch of the same name wins) and plain
// arguments, in order. "--" ends the switches: every word after it is an
// argument. The program word (argv[0]) is kept apart.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "CefBase.h"

class CefCommandLine : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine() { return new CefCommandLine(); }

    void InitFromArgv(int argc, const char* const* argv);
    std::vector<std::string> GetArgv() const;  // program, switches (in name order), "--" and arguments

    CefString GetProgram() const { return program_; }
    bool HasSwitches() const { return !switches_.empty(); }
    bool HasSwitch(const CefString& name) const;
    CefString GetSwitchValue(const CefString& name) const;
    void AppendSwitch(const CefString& name) { AppendSwitchWithValue(name, CefString()); }
    void AppendSwitchWithValue(const CefString& name, const CefString& value);

    bool HasArguments() const { return !arguments_.empty(); }
    std::vector<CefString> GetArguments() const;
    void AppendArgument(const CefString& argument) { arguments_.push_back(argument.ToString()); }

private:
    CefCommandLine() = default;
    std::string program_;
    std::map<std::string, std::string> switches_;
    std::vector<std::string> arguments_;
};
