#include <cstdio>

#include "app/commands.h"

namespace kelvaron {

int RunMoonCommand(int, char*[]) {
    std::fputs("kelvaron moon: not available yet\n", stderr);
    return 1;
}

}  // namespace kelvaron
