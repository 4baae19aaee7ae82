// Sets the clock through the process's real setter, for the test of its
// failure path: it must run inside `unshare -r`, where CLOCK_REALTIME may not
// be set, with the system bus pointed at a private bus. It refuses to run in
// the initial user namespace, where it could change the machine's clock.
//   unshare_probe UTC-TDATETIME
// Prints ok=, code= and text= lines.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "platform/platform.h"
#include "tests/platform/user_namespace.h"

int main(int argc, char** argv) {
    const std::optional<std::string> uidMap = kelvaron::testsupport::ReadUidMap();
    if (!uidMap || !kelvaron::testsupport::IsInnerUserNamespace(*uidMap)) {
        std::fprintf(stderr, "refusing to run outside a user namespace of its own (unshare -r)\n");
        return 3;
    }
    const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0' || std::string(bus).find("system_bus_socket") != std::string::npos) {
        std::fprintf(stderr, "refusing to run without a private bus in DBUS_SYSTEM_BUS_ADDRESS\n");
        return 3;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: unshare_probe UTC-TDATETIME\n");
        return 2;
    }
    char* end = nullptr;
    const double utc = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0') {
        std::fprintf(stderr, "not a number: %s\n", argv[1]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const kelvaron::TSetClockResult result = kelvaron::SetSystemClockUtc(utc);
    std::printf("ok=%d\ncode=%ld\ntext=%s\n", result.Ok ? 1 : 0, result.ErrorCode,
                result.ErrorText.c_str());
    return 0;
}
