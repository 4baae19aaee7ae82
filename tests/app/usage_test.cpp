// How each command is called is written once, in its TCommandUsage; the
// manual page and the README say it again in their own markup, and the
// program prints it in `kelvaron --help` and `kelvaron COMMAND --help`. Here
// they are held to one another, compared word for word.
#include <gtest/gtest.h>

#include "run_kelvaron.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <string>
#include <vector>

#include "app/cli_common.h"
#include "app/commands.h"

namespace kelvaron {
namespace {

using test::RunKelvaron;
using test::TRun;

const TCommandUsage* const Usages[] = {&PanelUsage, &PhasesUsage, &QueryUsage, &MoonUsage};

QString Normalized(const QString& text) { return text.simplified(); }

QString Expected(const TCommandUsage& usage) {
    return Normalized(QStringLiteral("kelvaron %1 %2").arg(QLatin1String(usage.Name), QLatin1String(usage.Synopsis)));
}

QString ReadSource(const char* path) {
    QFile file(QStringLiteral(KELVARON_SOURCE_DIR "/") + QLatin1String(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

// The arguments of a man macro line, double quotes grouping.
QStringList MacroArguments(const QString& rest) {
    QStringList arguments;
    QString current;
    bool quoted = false, any = false;
    for (const QChar c : rest) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char(' ') && !quoted) {
            if (any) arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any) arguments << current;
    return arguments;
}

// The SYNOPSIS of the manual page as text, one entry per line it breaks
// with .br. Font macros join their arguments (.B and .I with blanks, the
// alternating ones without); "\c" joins a line to the next; "\-" is a dash.
QStringList ManualSynopsis(const QString& page) {
    QStringList entries;
    QString entry;
    bool inSynopsis = false, joinNext = false;
    for (QString line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH"))) {
            if (inSynopsis) break;
            inSynopsis = line.contains(QLatin1String("SYNOPSIS"));
            continue;
        }
        if (!inSynopsis) continue;
        if (line == QLatin1String(".br")) {
            entries << Normalized(entry);
            entry.clear();
            continue;
        }
        static const QRegularExpression fontMacro(QStringLiteral(R"(^\.(B|I|BR|RB|IR|RI|BI|IB) (.*)$)"));
        const QRegularExpressionMatch m = fontMacro.match(line);
        if (!m.hasMatch()) continue;  // .nh, .ad and the like
        const QStringList arguments = MacroArguments(m.captured(2));
        const bool single = m.captured(1).size() == 1;
        QString text = arguments.join(single ? QStringLiteral(" ") : QString());
        const bool join = text.endsWith(QLatin1String("\\c"));
        if (join) text.chop(2);
        text.replace(QLatin1String("\\-"), QLatin1String("-"));
        if (!entry.isEmpty() && !joinNext) entry += QLatin1Char(' ');
        entry += text;
        joinNext = join;
    }
    if (!entry.isEmpty()) entries << Normalized(entry);
    return entries;
}

TEST(CommandUsage, ManualPageSynopsisIsTheUsage) {
    const QStringList synopsis = ManualSynopsis(ReadSource("resources/linux/kelvaron.1"));
    ASSERT_FALSE(synopsis.isEmpty());
    for (const TCommandUsage* usage : Usages) {
        EXPECT_TRUE(synopsis.contains(Expected(*usage)))
            << Expected(*usage).toStdString() << "\nnot among\n" << synopsis.join('\n').toStdString();
    }
    // And nothing but them, the window and --help | --version.
    EXPECT_EQ(synopsis.size(), std::size(Usages) + 2) << synopsis.join('\n').toStdString();
}

// The README's command-line block, its continuation lines joined.
TEST(CommandUsage, ReadmeBlockIsTheUsage) {
    const QString readme = ReadSource("README.md");
    const qsizetype section = readme.indexOf(QLatin1String("## Command line"));
    ASSERT_GE(section, 0);
    const qsizetype open = readme.indexOf(QLatin1String("```\n"), section);
    const qsizetype close = readme.indexOf(QLatin1String("```"), open + 4);
    ASSERT_GT(close, open);
    QStringList entries;
    for (const QString& line : readme.mid(open + 4, close - open - 4).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("kelvaron "))) {
            entries << line;
        } else if (!entries.isEmpty()) {
            entries.last() += QLatin1Char(' ') + line;
        }
    }
    QStringList expected;
    for (const TCommandUsage* usage : Usages) expected << Expected(*usage);
    for (QString& entry : entries) entry = Normalized(entry);
    EXPECT_EQ(entries, expected);
}

// `kelvaron --help` lists each command with its synopsis, wrapped, and its
// summary below it.
TEST(CommandUsage, ProgramHelpListsEveryCommand) {
    const TRun run = RunKelvaron({QStringLiteral("--help")});
    ASSERT_EQ(run.ExitCode, 0);
    QString listed;
    for (const QString& line : run.Out.split(QLatin1Char('\n'))) {
        // Synopsis lines start two blanks in, their continuations seven,
        // the summaries six.
        if (line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("      "))) {
            listed += QStringLiteral("\nkelvaron") + line;
        } else if (line.startsWith(QLatin1String("       "))) {
            listed += line;
        }
    }
    QStringList entries = listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& entry : entries) entry = Normalized(entry);
    QStringList expected;
    for (const TCommandUsage* usage : Usages) expected << Expected(*usage);
    EXPECT_EQ(entries, expected) << run.Out.toStdString();
    for (const TCommandUsage* usage : Usages) {
        EXPECT_TRUE(Normalized(run.Out).contains(QLatin1String(usage->Summary))) << usage->Name;
    }
}

// `kelvaron COMMAND --help` begins with its usage, wrapped under itself.
TEST(CommandUsage, CommandHelpBeginsWithTheUsage) {
    for (const TCommandUsage* usage : Usages) {
        const TRun run = RunKelvaron({QLatin1String(usage->Name), QStringLiteral("--help")});
        ASSERT_EQ(run.ExitCode, 0) << usage->Name;
        const QStringList lines = run.Out.split(QLatin1Char('\n'));
        QString first = lines.value(0);
        for (qsizetype i = 1; i < lines.size() && lines[i].startsWith(QLatin1String("          ")); ++i) {
            first += lines[i];
        }
        EXPECT_EQ(Normalized(first), QStringLiteral("Usage: ") + Expected(*usage)) << run.Out.toStdString();
        for (const QString& line : lines) EXPECT_LE(line.size(), 80) << line.toStdString();
    }
}

TEST(WrapSynopsis, BreaksBetweenGroupsOnly) {
    const std::string wrapped = WrapSynopsis("Usage: x ", "[--a A] [--b B | --c] --d D [--e]", 9, 20);
    EXPECT_EQ(wrapped,
              "Usage: x [--a A]\n"
              "         [--b B | --c]\n"
              "         --d D [--e]\n");
    // A group longer than the line stands alone on its line.
    EXPECT_EQ(WrapSynopsis("x ", "[--long-option VALUE] [--y]", 2, 10),
              "x [--long-option VALUE]\n"
              "  [--y]\n");
    EXPECT_EQ(WrapSynopsis("x ", "[--a]", 2), "x [--a]\n");
}

}  // namespace
}  // namespace kelvaron
