// The entry points of the kelvaron executable. Each builds its own
// application object and returns the process exit code: for the command-line
// subcommands 0 success, 1 a failure of the work itself, 2 bad input (unknown
// option, bad value).
#pragma once

namespace kelvaron {

inline constexpr char VersionText[] = "kelvaron 2.0.0";

// The window: runs until it is closed (0), or ends after "Error server not
// found" (1).
int RunWindow(int argc, char* argv[]);

// kelvaron panel [--at INSTANT] [--json]
int RunPanelCommand(int argc, char* argv[]);
// kelvaron phases [--from INSTANT] [--to INSTANT] [--json]
int RunPhasesCommand(int argc, char* argv[]);
// kelvaron query [HOST] [--port N] [--timeout MS] [--no-stratum-check] [--json]
int RunQueryCommand(int argc, char* argv[]);
// kelvaron moon [--at INSTANT] [--size ...] ... --png FILE
int RunMoonCommand(int argc, char* argv[]);

}  // namespace kelvaron
