// kelvaron phases over 200 years, the longest range it takes (about 9,900
// phases): the whole calendar must be written in well under a second. The
// in-process runs call the command itself with its output sent to /dev/null;
// the whole-program runs add what a user also waits for, starting the
// executable and its libraries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/commands.h"

extern char** environ;

namespace {

std::vector<std::string> Arguments(bool json) {
    std::vector<std::string> arguments = {"phases", "--from", "1900-01-01T00:00:00Z", "--to",
                                          "2100-01-01T00:00:00Z"};
    if (json) arguments.emplace_back("--json");
    return arguments;
}

std::vector<char*> Argv(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

void BM_PhasesInProcess(benchmark::State& state) {
    std::vector<std::string> arguments = Arguments(state.range(0) != 0);
    const int devNull = open("/dev/null", O_WRONLY);
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    for (auto _ : state) {
        std::vector<char*> argv = Argv(arguments);
        dup2(devNull, STDOUT_FILENO);
        const int rc = kelvaron::RunPhasesCommand(static_cast<int>(arguments.size()), argv.data());
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        if (rc != 0) state.SkipWithError("kelvaron phases failed");
    }
    close(savedStdout);
    close(devNull);
}
BENCHMARK(BM_PhasesInProcess)->ArgName("json")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PhasesWholeProgram(benchmark::State& state) {
    std::vector<std::string> arguments = Arguments(state.range(0) != 0);
    arguments.insert(arguments.begin(), KELVARON_EXECUTABLE);
    std::vector<char*> argv = Argv(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, KELVARON_EXECUTABLE, &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start kelvaron");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("kelvaron phases failed");
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_PhasesWholeProgram)
    ->ArgName("json")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
