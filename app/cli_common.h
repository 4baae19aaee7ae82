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

#include "app/commands.h"
#include "app/json_writer.h"  // the commands' JSON
#include "base/datetime.h"

namespace kelvaron {

// Reads an RFC 3339 instant, which names its zone: "2024-01-15T12:00:00Z",
// "2024-01-15 13:00:00.250+01:00", "2024-01-15t12:00:00.123456z"; a fraction
// of a second of any length is rounded to the millisecond, halves to even.
// Returns the instant as a UTC TDateTime, or nothing with a one-line reason in
// `error` (no zone, malformed, a leap second, out of the years 1 to 9999).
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
// The same with the usage line "Usage: kelvaron NAME SYNOPSIS" of `usage`,
// and without a final line feed.
QString CommandHelpText(const QCommandLineParser& parser, const TCommandUsage& usage);

// `lead` and then `synopsis`, broken between its bracketed groups into lines
// of at most `width` characters where it can be, the later lines indented by
// `indent` spaces; every line ends with a line feed.
std::string WrapSynopsis(std::string_view lead, std::string_view synopsis, std::size_t indent,
                         std::size_t width = 80);

// The command as `kelvaron --help` lists it: its synopsis, and below it the
// summary, indented.
std::string CommandListing(const TCommandUsage& usage);

// The instant in ISO 8601 UTC with milliseconds, "2024-01-15T12:00:00.000Z".
QString FormatInstantIsoUtc(TDateTime utc);

}  // namespace kelvaron
