// kelvaron: compares the computer's clock with an SNTP server and shows the
// Moon and Sun for the current moment. Without a command it opens the window;
// the subcommands answer on the command line without a display.
#include <cstdio>
#include <cstring>

#include "app/cli_common.h"
#include "app/commands.h"

using namespace kelvaron;

namespace {

struct TCommand {
    const TCommandUsage& Usage;
    int (*Run)(int argc, char* argv[]);
};

// One entry per subcommand, in the order the usage lists them.
constexpr TCommand Commands[] = {
    {PanelUsage, RunPanelCommand},
    {PhasesUsage, RunPhasesCommand},
    {QueryUsage, RunQueryCommand},
    {MoonUsage, RunMoonCommand},
};

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: kelvaron [COMMAND [OPTIONS]]\n"
        "\n"
        "Without a command, kelvaron opens its window.\n"
        "\n"
        "Commands:\n",
        out);
    for (const TCommand& command : Commands) std::fputs(CommandListing(command.Usage).c_str(), out);
    std::fputs(
        "\n"
        "INSTANT is RFC 3339 with a zone, e.g. 2024-01-15T12:00:00Z or\n"
        "\"2024-01-15 13:00:00.25+01:00\".\n"
        "Run 'kelvaron COMMAND --help' for the options of one command.\n"
        "Options: --help, --version.\n",
        out);
}

bool Is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) return RunWindow(argc, argv);

    const char* first = argv[1];
    for (const TCommand& command : Commands) {
        if (Is(first, command.Usage.Name)) return command.Run(argc - 1, argv + 1);
    }
    if (Is(first, "--help") || Is(first, "-h") || Is(first, "help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (Is(first, "--version") || Is(first, "-v")) {
        std::puts(VersionText);
        return 0;
    }
    // Qt's own options (-style Fusion, -platform xcb, -reverse, ...) begin
    // with one dash: the window's application object takes them, and refuses
    // what is left.
    if (first[0] == '-' && first[1] != '-' && first[1] != '\0') return RunWindow(argc, argv);
    std::fprintf(stderr, "kelvaron: unknown command '%s'\n\n", first);
    PrintUsage(stderr);
    return 2;
}
