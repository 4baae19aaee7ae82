// kelvaron: compares the computer's clock with an SNTP server and shows the
// Moon and Sun for the current moment. The subcommands answer on the command
// line without a display.
#include <cstdio>
#include <cstring>

#include "app/commands.h"

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: kelvaron COMMAND [OPTIONS]\n"
        "\n"
        "Commands:\n"
        "  panel [--at INSTANT] [--json]\n"
        "      The astronomical panel for an instant (default: now).\n"
        "  query [HOST] [--port N] [--timeout MS] [--no-stratum-check] [--json]\n"
        "      Ask an SNTP server for the time once.\n"
        "  moon [--at INSTANT] [--size 64|32|16] [--style classic|color|mono]\n"
        "       [--rotation none|90|180|270|ANGLE] [--southern] [--location LAT,LON]\n"
        "       [--no-apollo] [--icon] --png FILE\n"
        "      Render the Moon picture for an instant to a PNG file.\n"
        "\n"
        "INSTANT is ISO 8601 with a zone, e.g. 2024-01-15T12:00:00Z.\n"
        "Run 'kelvaron COMMAND --help' for the options of one command.\n",
        out);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2) {
        const char* command = argv[1];
        if (std::strcmp(command, "panel") == 0) return kelvaron::RunPanelCommand(argc - 1, argv + 1);
        if (std::strcmp(command, "query") == 0) return kelvaron::RunQueryCommand(argc - 1, argv + 1);
        if (std::strcmp(command, "moon") == 0) return kelvaron::RunMoonCommand(argc - 1, argv + 1);
        if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
            std::strcmp(command, "help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        std::fprintf(stderr, "kelvaron: unknown command '%s'\n\n", command);
        PrintUsage(stderr);
        return 2;
    }
    // The window is not built yet; without a command the program explains itself.
    PrintUsage(stdout);
    return 0;
}
