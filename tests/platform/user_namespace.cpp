#include "tests/platform/user_namespace.h"

#include <fstream>
#include <sstream>

namespace kelvaron::testsupport {

std::optional<std::string> ReadUidMap() {
    std::ifstream file("/proc/self/uid_map");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (!file.good() && !file.eof()) return std::nullopt;
    return text.str();
}

bool IsInnerUserNamespace(const std::string& uidMap) {
    std::istringstream lines(uidMap);
    std::string line;
    int ranges = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        unsigned long long inside = 0, outside = 0, count = 0;
        if (!(fields >> inside >> outside >> count)) {
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            return false;
        }
        std::string rest;
        if (fields >> rest) return false;
        // The whole 32-bit range mapped onto itself: the initial namespace,
        // or one that a privileged parent made just as powerful.
        if (inside == 0 && outside == 0 && count == 4294967295ULL) return false;
        ++ranges;
    }
    return ranges > 0;
}

}  // namespace kelvaron::testsupport
