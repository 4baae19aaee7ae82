// The entry points of the kelvaron executable. Each builds its own
// application object and returns the process exit code: for the command-line
// subcommands 0 success, 1 a failure of the work itself, 2 bad input (unknown
// option, bad value).
#pragma once

namespace kelvaron {

inline constexpr char VersionText[] = "kelvaron 2.0.0";

// How a command is called: `kelvaron --help` lists each with its summary,
// `kelvaron COMMAND --help` begins with it, and the manual page's synopsis
// and the README say the same (a test holds them to it).
struct TCommandUsage {
    const char* Name;      // "panel"
    const char* Synopsis;  // what follows the name, on one line
    const char* Summary;   // one or two sentences
};

inline constexpr TCommandUsage PanelUsage{
    "panel", "[--at INSTANT] [--json]", "The astronomical panel for an instant (default: now)."};
inline constexpr TCommandUsage PhasesUsage{
    "phases", "[--from INSTANT] [--to INSTANT] [--ut] [--json]",
    "The Moon's phases, lunations and full-moon names of a range (default: the coming year)."};
inline constexpr TCommandUsage QueryUsage{
    "query", "[HOST] [--nts] [--port N] [--ntp-port N] [--timeout MS] [--no-stratum-check] [--json]",
    "Ask an SNTP server for the time once, plain or authenticated with Network Time Security."};
inline constexpr TCommandUsage MoonUsage{
    "moon",
    "[--at INSTANT] [--size 64|32|16] [--style classic|color|mono] "
    "[--rotation none|90|180|270|ANGLE] [--southern] [--location LAT,LON] "
    "[--moon-color COLOR] [--background COLOR | --transparent] [--no-apollo] [--icon] --png FILE",
    "Render the Moon picture for an instant to a PNG file, or with --png - to standard output."};

// The window: runs until it is closed (0), or ends after "Error server not
// found" (1).
int RunWindow(int argc, char* argv[]);

// The commands, each called with its name as argv[0].
int RunPanelCommand(int argc, char* argv[]);
int RunPhasesCommand(int argc, char* argv[]);
int RunQueryCommand(int argc, char* argv[]);
int RunMoonCommand(int argc, char* argv[]);

}  // namespace kelvaron
