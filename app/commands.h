// The command-line subcommands of the kelvaron executable. Each builds its
// own application object and returns the process exit code: 0 success,
// 1 a failure of the work itself, 2 bad input (unknown option, bad value).
#pragma once

namespace kelvaron {

// kelvaron panel [--at INSTANT] [--json]
int RunPanelCommand(int argc, char* argv[]);
// kelvaron query [HOST] [--port N] [--timeout MS] [--no-stratum-check] [--json]
int RunQueryCommand(int argc, char* argv[]);
// kelvaron moon [--at INSTANT] [--size ...] ... --png FILE
int RunMoonCommand(int argc, char* argv[]);

}  // namespace kelvaron
