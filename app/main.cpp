// kelvaron: compares the computer's clock with an SNTP server and shows the
// Moon and Sun for the current moment. Without a command it opens the window;
// the subcommands answer on the command line without a display.
#include <cstdio>
#include <cstring>

#include "app/commands.h"

namespace {

struct TCommand {
    const char* Name;
    int (*Run)(int argc, char* argv[]);
    const char* Usage;  // the synopsis lines after the name, and a description
};

// One entry per subcommand, in the order the usage lists them.
constexpr TCommand Commands[] = {
    {"panel", kelvaron::RunPanelCommand,
     " [--at INSTANT] [--json]\n"
     "      The astronomical panel for an instant (default: now).\n"},
    {"phases", kelvaron::RunPhasesCommand,
     " [--from INSTANT] [--to INSTANT] [--json]\n"
     "      The Moon's phases, lunations and full-moon names of a range\n"
     "      (default: the coming year).\n"},
    {"query", kelvaron::RunQueryCommand,
     " [HOST] [--port N] [--timeout MS] [--no-stratum-check] [--json]\n"
     "      Ask an SNTP server for the time once.\n"},
    {"moon", kelvaron::RunMoonCommand,
     " [--at INSTANT] [--size 64|32|16] [--style classic|color|mono]\n"
     "       [--rotation none|90|180|270|ANGLE] [--southern] [--location LAT,LON]\n"
     "       [--no-apollo] [--moon-color COLOR] [--background COLOR] [--transparent]\n"
     "       [--icon] --png FILE\n"
     "      Render the Moon picture for an instant to a PNG file.\n"},
};

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: kelvaron [COMMAND [OPTIONS]]\n"
        "\n"
        "Without a command, kelvaron opens its window.\n"
        "\n"
        "Commands:\n",
        out);
    for (const TCommand& command : Commands) {
        std::fprintf(out, "  %s%s", command.Name, command.Usage);
    }
    std::fputs(
        "\n"
        "INSTANT is ISO 8601 with a zone, e.g. 2024-01-15T12:00:00Z.\n"
        "Run 'kelvaron COMMAND --help' for the options of one command.\n"
        "Options: --help, --version.\n",
        out);
}

bool Is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return kelvaron::RunWindow(argc, argv);

    const char* first = argv[1];
    for (const TCommand& command : Commands) {
        if (Is(first, command.Name)) return command.Run(argc - 1, argv + 1);
    }
    if (Is(first, "--help") || Is(first, "-h") || Is(first, "help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (Is(first, "--version") || Is(first, "-v")) {
        std::puts(kelvaron::VersionText);
        return 0;
    }
    std::fprintf(stderr, "kelvaron: unknown command '%s'\n\n", first);
    PrintUsage(stderr);
    return 2;
}
