// KVRDiag: the compatibility test. Runs the wizard in its window and ends with
// the wizard's exit code (DiagApplication.h).
#include <cstdio>
#include <string>
#include <vector>

#include "compattest/DiagApplication.h"
#include "compattest/view/WizardWindow.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    velmora::compat::DiagApplication app(arguments);
    if (velmora::compat::view::RunWizardWindow(argv[0], app.wizard()) < 0) {
        std::fprintf(stderr, "KVRDiag: the display cannot be opened\n");
        return 0;
    }
    return app.ExitCode();
}
