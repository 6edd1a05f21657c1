// The KVRDiag application object: reads the command line, sets up the run
// state and the wizard with the program's real services (the process-wide test
// table with the tests this build has, the desktop shell, the string tables
// with the user's language from the registry store, recorded sounds, the
// support site on port 80, the diagnostic report in the user's private
// folder) and gives the exit code once the wizard has ended:
//   1  the run ended without a blocking problem (severity 1);
//   0  the user cancelled, a blocking problem was listed, or the program
//      ended before the wizard did;
//   2  a configure run ended without a blocking problem but could not write
//      the hardware record (why is on the standard error).
// The view (a window, or none in tests) drives the wizard.
//
// The problem links' local help is the page "support/index.html" that ships
// beside the program (HelpPage); a link opens it through the desktop shell.
// When nothing opens a link, a box tells the user why (UnopenedMessage): no
// help is installed when the help page is missing, else where the address is.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compattest/DiagCommandLine.h"
#include "compattest/DiagStrings.h"
#include "compattest/RunState.h"
#include "compattest/Shell.h"
#include "compattest/Sounds.h"
#include "compattest/Wizard.h"

namespace velmora::compat {

// The help page installed beside the program: <application folder>/support/index.html.
std::filesystem::path HelpPage();

// What the box says when nothing opened `target`; `helpPage` is the local help.
std::string UnopenedMessage(const DiagStrings& strings, const std::string& target,
                            const std::filesystem::path& helpPage);

class DiagApplication {
public:
    // `arguments` without the program name.
    explicit DiagApplication(const std::vector<std::string>& arguments);

    const DiagCommandLine& commandLine() const { return line_; }
    Wizard& wizard() { return *wizard_; }
    Sounds& sounds() { return sounds_; }
    int ExitCode() const { return wizard_->quitCode().value_or(0); }

private:
    // Tells the user where `target` is when no program opened it.
    void ShowUnopened(const std::string& target) const;

    DiagCommandLine line_;
    std::unique_ptr<DiagStrings> strings_;
    DesktopShell shell_{[this](const std::string& target) { ShowUnopened(target); }};
    Sounds sounds_;
    std::shared_ptr<RunState> state_;
    std::unique_ptr<Wizard> wizard_;
};

}  // namespace velmora::compat
