#include <cstdio>

#include "app/commands.h"

namespace kelvaron {

int RunQueryCommand(int, char*[]) {
    std::fputs("kelvaron query: not available yet\n", stderr);
    return 1;
}

}  // namespace kelvaron
