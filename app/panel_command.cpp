#include <cstdio>

#include "app/commands.h"

namespace kelvaron {

int RunPanelCommand(int, char*[]) {
    std::fputs("kelvaron panel: not available yet\n", stderr);
    return 1;
}

}  // namespace kelvaron
