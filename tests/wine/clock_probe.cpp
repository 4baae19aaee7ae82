// Sets the clock once through the process's real setter and prints what the
// window would show: "ok", or "System error. Code: N." and the system's text.
// It exists to show the Windows setter's failure path under Wine inside
// `unshare -r -n`, where the process has no right to set the host's clock,
// and refuses to run anywhere else: the files of the Linux process beneath
// Wine (drive Z: is the host's root) must show a user namespace of its own
// and no network interface but loopback.
//   wine_clock_probe UTC-TDATETIME
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "tests/platform/user_namespace.h"

namespace {

std::string ReadHostFile(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    return text.str();
}

// /proc/net/dev: two header lines, then "name: counters" per interface.
bool OnlyLoopback(const std::string& netDev) {
    std::istringstream lines(netDev);
    std::string line;
    int interfaces = 0;
    for (int row = 0; std::getline(lines, line); ++row) {
        if (row < 2) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) return false;
        std::istringstream name(line.substr(0, colon));
        std::string word;
        name >> word;
        if (word != "lo") return false;
        ++interfaces;
    }
    return interfaces == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (!kelvaron::testsupport::IsInnerUserNamespace(ReadHostFile("Z:/proc/self/uid_map"))) {
        std::fprintf(stderr, "refusing to run outside a user namespace of its own (unshare -r)\n");
        return 3;
    }
    if (!OnlyLoopback(ReadHostFile("Z:/proc/self/net/dev"))) {
        std::fprintf(stderr, "refusing to run outside a network namespace of its own (unshare -n)\n");
        return 3;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_clock_probe UTC-TDATETIME\n");
        return 2;
    }
    char* end = nullptr;
    const double instant = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "not a number: %s\n", argv[1]);
        return 2;
    }
    const kelvaron::TSetClockResult result = kelvaron::SetSystemClockUtc(instant);
    if (result.Ok) {
        std::printf("ok\n");
    } else {
        std::printf("System error. Code: %ld.\n%s\n", result.ErrorCode, result.ErrorText.c_str());
    }
    return 0;
}
