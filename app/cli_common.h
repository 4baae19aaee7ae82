// Pieces shared by the command-line subcommands.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCommandLineParser;

#include "base/datetime.h"

namespace kelvaron {

// Reads an ISO 8601 instant that names its zone: "2024-01-15T12:00:00Z",
// "2024-01-15T13:00:00.250+01:00". Returns the instant as a UTC TDateTime, or
// nothing with a one-line reason in `error` (no zone, malformed, out of range).
std::optional<TDateTime> ParseInstantArgument(const QString& text, QString& error);

// `text` and a line feed, as UTF-8.
void PrintLine(std::FILE* out, const QString& text);

// Writes to standard output the whole text that `produce` returns, for the
// command named `command` ("kelvaron panel") in its messages. The text is
// made first, so that a calculation failing halfway leaves no half output
// behind. An error of the calculation, or output that cannot be written (a
// full disk, a closed pipe), is one line on standard error and the result 1;
// the result is 0 otherwise.
int WriteProduced(const char* command, const std::function<std::string()>& produce);

// True when the parser was asked for help, by --help or by --help-all, which
// the parser's help option adds and lists.
bool HelpRequested(const QCommandLineParser& parser);

// The parser's help with the usage line naming "kelvaron <command>": the
// parser names the program after argv[0], which is the subcommand.
QString CommandHelpText(const QCommandLineParser& parser);

// A JSON string literal of UTF-8 text: quoted, with quotes, backslashes and
// control characters escaped; everything else passes through.
std::string JsonString(std::string_view utf8);

// The shortest text that reads back as the same double, independent of the
// locale; "null" for NaN and infinities, which JSON cannot write.
std::string JsonNumber(double x);
std::string JsonNumber(std::int64_t x);

// The instant in ISO 8601 UTC with milliseconds, "2024-01-15T12:00:00.000Z".
QString FormatInstantIsoUtc(TDateTime utc);

}  // namespace kelvaron
