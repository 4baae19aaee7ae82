// The window's entry point. Until the window is wired in, running kelvaron
// without a command prints the usage line, as it always has.
#include <cstdio>

#include "app/commands.h"

namespace kelvaron {

int RunWindow(int, char*[]) {
    std::puts("Usage: kelvaron [COMMAND [OPTIONS]]; kelvaron --help lists the commands.");
    return 0;
}

}  // namespace kelvaron
