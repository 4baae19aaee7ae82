// kelvaron: compares the computer's clock with an SNTP server and shows the
// Moon and Sun for the current moment. Without a command it opens the window;
// the subcommands answer on the command line without a display.
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

#include "app/cli/cli_common.h"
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

std::string UsageText() {
    std::string text =
        "Usage: kelvaron [COMMAND [OPTIONS]]\n"
        "\n"
        "Without a command, kelvaron opens its window.\n"
        "\n"
        "Commands:\n";
    for (const TCommand& command : Commands) text += CommandListing(command.Usage);
    text +=
        "\n"
        "INSTANT is RFC 3339 with a zone, e.g. 2024-01-15T12:00:00Z or\n"
        "\"2024-01-15 13:00:00.25+01:00\".\n"
        "A number in an option is read to the nearest value the program can hold;\n"
        "one too small to tell from 0 (e.g. 1e-400 written out) reads as 0.\n"
        "Run 'kelvaron COMMAND --help' for the options of one command.\n"
        "Options: --help, --version.\n";
    return text;
}

#if defined(__linux__)
// Where XDG_RUNTIME_DIR is unset (cron, a system service, a container), Qt
// would say so on stderr at every start and then use a folder of its own
// choosing; the program names a private one instead, made as Qt requires
// it: a folder (not a link) of this user's, mode 0700. One that is someone
// else's is left alone, and Qt's own choice stands.
void ProvideRuntimeFolder() {
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    if (given != nullptr && given[0] != '\0') return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                               "/kelvaron-runtime-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return;
    if ((info.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) return;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}
#endif

bool Is(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

}  // namespace

int main(int argc, char* argv[]) {
#if defined(__linux__)
    ProvideRuntimeFolder();
#endif
    if (argc < 2) return RunWindow(argc, argv);

    const char* first = argv[1];
    for (const TCommand& command : Commands) {
        if (Is(first, command.Usage.Name)) return command.Run(argc - 1, argv + 1);
    }
    // Like every other output, one that cannot be written (a full disk, a
    // closed pipe) is an error.
    if (Is(first, "--help") || Is(first, "-h") || Is(first, "help")) return WriteProduced("kelvaron", UsageText);
    if (Is(first, "--version") || Is(first, "-v")) {
        return WriteProduced("kelvaron", [] { return std::string(VersionText) + "\n"; });
    }
    // Qt's own options (-style Fusion, -platform xcb, -reverse, ...) begin
    // with one dash: the window's application object takes them, and refuses
    // what is left.
    if (first[0] == '-' && first[1] != '-' && first[1] != '\0') return RunWindow(argc, argv);
    std::fprintf(stderr, "kelvaron: unknown command '%s'\n\n", first);
    std::fputs(UsageText().c_str(), stderr);
    return 2;
}
