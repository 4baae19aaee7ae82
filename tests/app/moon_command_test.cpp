// kelvaron moon as a user runs it: the executable, its PNG files, its exit
// codes and its error line. The expected pictures come from a TMoon set up
// in this process as the options describe.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <ostream>

#include "base/datetime.h"
#include "moonpicture/mooncomp.h"

namespace kelvaron {
namespace {

// Holds the result of one run of the command. ExitCode stays -1 when the process timed out or did
// not exit normally.
struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the executable named by KELVARON_EXECUTABLE with "moon" put before the given arguments, in
// the given environment. It waits up to 60 seconds.
TRun RunMoon(const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVARON_EXECUTABLE), QStringList{QStringLiteral("moon")} + arguments);
    TRun run;
    // On timeout the process is killed and reaped, and the empty TRun with ExitCode -1 is
    // returned, so every exit-code check fails.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode means something only after a normal exit. A crash is reported as -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read after the process has finished and decoded in the local 8-bit
    // encoding. This suits text only; the byte-exact PNG test reads standard output itself.
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Lines of the command's own messages; Qt's warnings about the runtime
// directory of the offscreen platform are not the command's.
QStringList OwnLines(const QString& text) {
    QStringList lines;
    // SkipEmptyParts drops the empty piece after the final line feed, so one message line gives
    // one entry.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("QStandardPaths:"))) lines << line;
    return lines;
}

// 2024-01-18 03:53 UTC, the first quarter: half lit, marker shown.
const TDateTime FirstQuarter = EncodeDate(2024, 1, 18) + EncodeTime(3, 53, 0, 0);

// Builds the picture the command should write, in this process. The moon starts in the colour
// style, the case's settings are applied, and the date is set last.
QImage Expected(const std::function<void(TMoon&)>& configure) {
    TMoon moon;
    moon.setMoonStyle(msColor);
    configure(moon);
    moon.setDate(FirstQuarter);
    // The image is RGB32, which has no alpha, and is filled black before rendering. Any pixel the
    // render does not touch is therefore black.
    QImage image(moon.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    moon.render(&image);
    return image;
}

// Name labels the test and its printout. Arguments go to the command, and Configure applies the
// same options to a TMoon.
struct TPictureCase {
    const char* Name;
    QStringList Arguments;
    std::function<void(TMoon&)> Configure;
};

// Lets gtest print a case by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const TPictureCase& c) { return out << c.Name; }

class MoonPictureTest : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(MoonPictureTest, WritesThePictureTheWidgetDraws) {
    const TPictureCase& c = GetParam();
    // The temporary directory and the written PNG are removed when dir goes out of scope.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("moon.png"));
    const TRun run = RunMoon(c.Arguments + QStringList{QStringLiteral("--png"), file});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // Standard error may hold only Qt's QStandardPaths warnings and nothing from the command
    // itself.
    EXPECT_TRUE(OwnLines(run.Err).isEmpty()) << run.Err.toStdString();
    const QImage written(file, "PNG");
    ASSERT_FALSE(written.isNull());
    const QImage expected = Expected(c.Configure);
    EXPECT_EQ(written.size(), expected.size());
    // Both images are brought to RGB32 before the comparison, since the loaded PNG may come in
    // another format.
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Options, MoonPictureTest,
    ::testing::Values(
        TPictureCase{"Defaults", {"--at", "2024-01-18T03:53:00Z"}, [](TMoon&) {}},
        TPictureCase{"ZoneOffsetIsTheSameInstant", {"--at", "2024-01-18T04:53:00+01:00"}, [](TMoon&) {}},
        TPictureCase{"ClassicSmallWithoutMarker",
                     {"--at", "2024-01-18T03:53:00Z", "--style", "classic", "--size", "32", "--no-apollo"},
                     [](TMoon& m) {
                         m.setMoonStyle(msClassic);
                         m.setMoonSize(ms32);
                         m.setShowApollo11(false);
                     }},
        TPictureCase{"MonochromeTinyIsWhiteByDefault",
                     {"--at", "2024-01-18T03:53:00Z", "--style", "mono", "--size", "16"},
                     [](TMoon& m) {
                         m.setMoonStyle(msMonochrome);
                         // The expectation sets the white disc explicitly, to match what the
                         // command draws with mono and no --moon-color.
                         m.setMoonColor(clWhite);
                         m.setMoonSize(ms16);
                     }},
        TPictureCase{"MonochromeColoursThroughTheProperties",
                     {"--at", "2024-01-18T03:53:00Z", "--style", "mono", "--moon-color", "#FFD700",
                      "--background", "navy"},
                     [](TMoon& m) {
                         m.setMoonStyle(msMonochrome);
                         // Colours are held as 0xBBGGRR. #FFD700 becomes 0x00D7FF, and navy
                         // becomes 0x800000.
                         m.setMoonColor(0x00D7FF);
                         m.setColor(0x800000);
                     }},
        TPictureCase{"BackgroundOfTheColourStyle", {"--at", "2024-01-18T03:53:00Z", "--background", "white"},
                     [](TMoon& m) { m.setColor(clWhite); }},
        TPictureCase{"Southern", {"--at", "2024-01-18T03:53:00Z", "--southern"},
                     [](TMoon& m) { m.setRotation(rot_180); }},
        TPictureCase{"QuarterTurn", {"--at", "2024-01-18T03:53:00Z", "--rotation", "90"},
                     [](TMoon& m) { m.setRotation(rot_90); }},
        TPictureCase{"FreeAngle", {"--at", "2024-01-18T03:53:00Z", "--rotation=-30"},
                     [](TMoon& m) {
                         // This case uses the joined "--rotation=-30" spelling. A free angle is
                         // the angle plus the rot_angle mode.
                         m.setRotationAngle(-30);
                         m.setRotation(rot_angle);
                     }},
        TPictureCase{"LocationEastIsNegatedForTheTilt", {"--at", "2024-01-18T03:53:00Z", "--location", "52.5,13.4"},
                     [](TMoon& m) {
                         // --location takes the longitude east as positive, while the moon's
                         // location gets it negated: 13.4 east becomes -13.4. The rotation then
                         // follows the location.
                         m.Location()->setLatitude(52.5);
                         m.Location()->setLongitude(-13.4);
                         m.setRotation(rot_location);
                     }}),
    [](const ::testing::TestParamInfo<TPictureCase>& p) { return std::string(p.param.Name); });

struct TBadCase {
    const char* Name;
    QStringList Arguments;
};

std::ostream& operator<<(std::ostream& out, const TBadCase& c) { return out << c.Name; }

// The monochrome picture read pixel by pixel, against the disc of the
// built-in black-on-white bitmap: at the first quarter the right half of the
// disc is lit in the disc colour and the left half is black; everything else
// is the background, or fully transparent.
struct TMonoSize {
    // Size is the --size text, and Index is the matching TMoonSize used to index the bitmap and
    // geometry tables.
    const char* Size;
    TMoonSize Index;
};

struct TMonoColours {
    const char* Name;
    QStringList Arguments;
    // Disc is the exact colour of the lit part. Surround is the colour outside the disc.
    QRgb Disc;
    std::optional<QRgb> Surround;  // nothing: fully transparent
};

std::ostream& operator<<(std::ostream& out, const TMonoSize& c) { return out << c.Size; }
std::ostream& operator<<(std::ostream& out, const TMonoColours& c) { return out << c.Name; }

// Combine runs every size with every colour set: 3 × 5 = 15 cases.
class MonochromePixelTest : public ::testing::TestWithParam<std::tuple<TMonoSize, TMonoColours>> {};

TEST_P(MonochromePixelTest, DiscInItsColourDarkPartBlackSurroundAsAsked) {
    const auto& [size, colours] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("mono.png"));
    // --no-apollo keeps the marker off, so the disc holds only the lit colour and black.
    const TRun run = RunMoon(QStringList{"--at", "2024-01-18T03:53:00Z", "--style", "mono", "--no-apollo",
                                         "--size", size.Size, "--png", file} +
                             colours.Arguments);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // ARGB32 keeps the alpha channel, which the transparent cases check.
    const QImage written = QImage(file, "PNG").convertToFormat(QImage::Format_ARGB32);
    // The reference disc is the built-in monochrome bitmap of the same size, read from Qt's
    // resources. A pixel with a grey value below 128 counts as inside the disc.
    const QImage disc = QImage(QStringLiteral(":/") + QLatin1String(MoonBitmapNames[msMonochrome][size.Index]))
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(disc.isNull());
    ASSERT_EQ(written.size(), disc.size());

    // At the first quarter the terminator lies near this column, so the test uses it to split the
    // lit half from the dark half.
    const int centre = MoonGeometry[size.Index].CenterX;
    int lit = 0, dark = 0;
    for (int y = 0; y < written.height(); ++y) {
        for (int x = 0; x < written.width(); ++x) {
            const QRgb pixel = written.pixel(x, y);
            const bool inDisc = qGray(disc.pixel(x, y)) < 128;
            if (!inDisc) {
                // The dark part follows the geometric disc, whose limb may
                // lie a pixel beyond the bitmap's: black is allowed there, on
                // the dark side.
                if (x <= centre && pixel == qRgb(0, 0, 0)) continue;
                // With --transparent, Surround is empty and only alpha 0 is required outside the
                // disc; its colour is not checked.
                if (colours.Surround) {
                    ASSERT_EQ(pixel, *colours.Surround) << "surround at " << x << "," << y;
                } else {
                    ASSERT_EQ(qAlpha(pixel), 0) << "surround at " << x << "," << y;
                }
                continue;
            }
            // Exact equality is required. The fuchsia case shows the disc is kept and not keyed
            // out as transparent.
            const bool isLit = pixel == colours.Disc;
            const bool isDark = pixel == qRgb(0, 0, 0);
            ASSERT_TRUE(isLit || isDark) << "disc at " << x << "," << y << " is " << std::hex << pixel;
            // The terminator runs near the centre column; two columns either
            // side leave room for its rounding.
            if (x > centre + 2) {
                ASSERT_TRUE(isLit) << "lit half at " << x << "," << y;
            }
            if (x < centre - 2) {
                ASSERT_TRUE(isDark) << "dark half at " << x << "," << y;
            }
            (isLit ? lit : dark) += 1;
        }
    }
    // Both counts must be positive, so a run where no pixel fell inside the disc cannot pass by
    // checking nothing.
    EXPECT_GT(lit, 0);
    EXPECT_GT(dark, 0);
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndColours, MonochromePixelTest,
    ::testing::Combine(
        ::testing::Values(TMonoSize{"64", ms64}, TMonoSize{"32", ms32}, TMonoSize{"16", ms16}),
        ::testing::Values(
            TMonoColours{"WhiteOnBlackByDefault", {}, qRgb(255, 255, 255), qRgb(0, 0, 0)},
            TMonoColours{"GivenColours",
                         {"--moon-color", "gold", "--background", "#336699"},
                         qRgb(255, 215, 0),
                         qRgb(0x33, 0x66, 0x99)},
            // Fuchsia is the picture's usual transparent key; the disc must
            // not vanish into it.
            TMonoColours{"FuchsiaDisc", {"--moon-color", "#FF00FF"}, qRgb(255, 0, 255), qRgb(0, 0, 0)},
            TMonoColours{"Transparent", {"--transparent"}, qRgb(255, 255, 255), std::nullopt},
            TMonoColours{"TransparentWithColour",
                         {"--transparent", "--moon-color", "skyblue"},
                         qRgb(135, 206, 235),
                         std::nullopt})),
    [](const ::testing::TestParamInfo<std::tuple<TMonoSize, TMonoColours>>& p) {
        // Test names are joined from the colour set and the size, e.g. "GivenColours_32". gtest
        // accepts only letters, digits and underscores in these names.
        return std::string(std::get<1>(p.param).Name) + "_" + std::get<0>(p.param).Size;
    });

// In mono style the icon also takes the disc colour. Gold is 0x00D7FF in BBGGRR, and the file must
// equal CreateMoonIcon's image for that colour.
TEST(MoonCommandTest, MonochromeIconTakesTheDiscColour) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("icon.png"));
    const TRun run = RunMoon(
        {"--at", "2024-01-18T03:53:00Z", "--icon", "--style", "mono", "--moon-color", "gold", "--png", file});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    TMoon moon;
    moon.setMoonStyle(msMonochrome);
    moon.setMoonColor(0x00D7FF);
    moon.setDate(FirstQuarter);
    EXPECT_EQ(QImage(file, "PNG").convertToFormat(QImage::Format_ARGB32), moon.CreateMoonIcon().ToImage());
}

// A colour Qt cannot read, or one the opaque picture cannot show, is bad
// input, and the message names the value refused.
class RefusedColourTest : public ::testing::TestWithParam<TBadCase> {};

// No --at is given, since a colour is refused before any drawing. arguments[0] is the option and
// arguments[1] the refused value, which the message must quote.
TEST_P(RefusedColourTest, NamesTheValueAndExitsWithTwo) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("moon.png"));
    const QStringList arguments = GetParam().Arguments;
    const TRun run = RunMoon(QStringList{"--style", "mono", "--png", file} + arguments);
    EXPECT_EQ(run.ExitCode, 2);
    const QStringList lines = OwnLines(run.Err);
    ASSERT_EQ(lines.size(), 1) << run.Err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("kelvaron moon: invalid ") + arguments[0]))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1Char('"') + arguments[1] + QLatin1Char('"'))) << lines[0].toStdString();
    // No file may exist afterwards, so the refusal must come before anything is written.
    EXPECT_FALSE(QFile::exists(file));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, RefusedColourTest,
    ::testing::Values(TBadCase{"UnknownName", {"--moon-color", "moonbeam"}},
                      TBadCase{"FiveHexDigits", {"--moon-color", "#12345"}},
                      TBadCase{"NotHex", {"--background", "#12345G"}},
                      TBadCase{"Empty", {"--background", ""}},
                      TBadCase{"TransparentIsNoColour", {"--background", "transparent"}},
                      TBadCase{"HalfTransparent", {"--moon-color", "#80FFFFFF"}}),
    [](const ::testing::TestParamInfo<TBadCase>& p) { return std::string(p.param.Name); });

// The icon's mask becomes the PNG's alpha: the corner pixel must be fully transparent and the
// centre fully opaque.
TEST(MoonCommandTest, IconIsWrittenWithItsMaskAsTransparency) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("icon.png"));
    const TRun run = RunMoon({"--at", "2024-01-18T03:53:00Z", "--icon", "--png", file});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QImage written(file, "PNG");
    ASSERT_FALSE(written.isNull());
    TMoon moon;
    moon.setMoonStyle(msColor);
    moon.setDate(FirstQuarter);
    const QImage expected = moon.CreateMoonIcon().ToImage();
    EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32), expected);
    EXPECT_EQ(qAlpha(written.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(written.pixel(written.width() / 2, written.height() / 2)), 255);
}

// With no platform or display variables set, the command must still render; no --at means the
// current instant. Only the default 64 × 64 size is checked, because the picture depends on the
// time.
TEST(MoonCommandTest, RendersNowWithoutADisplayOfItsOwnChoosing) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("now.png"));
    const TRun run = RunMoon({"--png", file}, environment);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QImage written(file, "PNG");
    EXPECT_EQ(written.size(), QSize(64, 64));
}

// Even when the environment names xcb and no display exists, the command must render offscreen,
// with no messages of its own and the default picture.
TEST(MoonCommandTest, RendersOffscreenWhateverPlatformTheEnvironmentNames) {
    // A desktop session's platform, run where its display is missing.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("moon.png"));
    const TRun run = RunMoon({"--at", "2024-01-18T03:53:00Z", "--png", file}, environment);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(OwnLines(run.Err).isEmpty()) << run.Err.toStdString();
    EXPECT_EQ(QImage(file, "PNG").convertToFormat(QImage::Format_RGB32), Expected([](TMoon&) {}));
}

// Help is no error: exit code 0, with the usage text on standard output.
TEST(MoonCommandTest, HelpGoesToStandardOutput) {
    const TRun run = RunMoon({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Out.startsWith(QLatin1String("Usage: kelvaron moon"))) << run.Out.toStdString();
}

// A file that cannot be written gives exit code 1, kept apart from code 2 for bad input.
TEST(MoonCommandTest, UnwritableFileFailsWithExitCodeOne) {
    const TRun run = RunMoon({"--png", "/nonexistent-directory/moon.png"});
    EXPECT_EQ(run.ExitCode, 1);
    const QStringList lines = OwnLines(run.Err);
    ASSERT_EQ(lines.size(), 1) << run.Err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("kelvaron moon: cannot write")));
}

// `--png -` puts on standard output the very bytes the file gets.
TEST(MoonCommandTest, PngToStandardOutputIsTheFilesBytes) {
    // Three option sets: the colour default, a transparent 16-pixel mono picture on another date,
    // and the icon.
    for (const QStringList& options :
         {QStringList{"--at", "2024-01-18T03:53:00Z"},
          QStringList{"--at", "2024-01-25T12:00:00Z", "--style", "mono", "--size", "16", "--transparent"},
          QStringList{"--at", "2024-01-18T03:53:00Z", "--icon"}}) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("moon.png"));
        const TRun toFile = RunMoon(options + QStringList{"--png", file});
        ASSERT_EQ(toFile.ExitCode, 0) << toFile.Err.toStdString();
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray expected = written.readAll();
        // Every PNG starts with this eight-byte signature, so the file holds a PNG before any
        // comparison.
        ASSERT_TRUE(expected.startsWith("\x89PNG\r\n\x1a\n"));

        QProcess process;
        // This run uses QProcess directly, because RunMoon decodes standard output as text, which
        // could change binary bytes.
        process.start(QStringLiteral(KELVARON_EXECUTABLE), QStringList{"moon"} + options + QStringList{"--png", "-"});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << options.join(' ').toStdString();
        EXPECT_EQ(process.readAllStandardOutput(), expected) << options.join(' ').toStdString();
        EXPECT_TRUE(OwnLines(QString::fromUtf8(process.readAllStandardError())).isEmpty());
    }
}

// A picture on a terminal is noise and can upset it: refused as bad input,
// before anything is drawn.
TEST(MoonCommandTest, PngToATerminalIsRefused) {
    // Opens a pseudo-terminal. Once granted and unlocked, ptsname gives the path of its terminal
    // side, which becomes the child's standard output.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const QString terminal = QString::fromLocal8Bit(ptsname(master));
    QProcess process;
    process.setStandardOutputFile(terminal);
    process.start(QStringLiteral(KELVARON_EXECUTABLE), QStringList{"moon", "--png", "-"});
    // The master is read only after the child has finished, so anything the child wrote is already
    // there.
    const bool finished = process.waitForFinished(60000);
    // Whatever reached the terminal, read without waiting.
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    // With no waiting set, a read that finds nothing returns 0 or -1. Any positive count means PNG
    // bytes reached the terminal.
    const ssize_t onTerminal = read(master, buffer, sizeof buffer);
    // The descriptor is closed before the asserts, which could otherwise return early and leave it
    // open.
    close(master);
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_LE(onTerminal, 0) << "the terminal got " << onTerminal << " bytes";
    const QStringList lines = OwnLines(QString::fromUtf8(process.readAllStandardError()));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("kelvaron moon: --png - would write the PNG to a terminal")))
        << lines[0].toStdString();
}

TEST(MoonCommandTest, StandardOutputThatCannotBeWrittenFailsWithExitCodeOne) {
    // Every write to /dev/full fails, which makes a failing standard output. The test is skipped
    // where that device does not exist.
    if (!QFile::exists(QStringLiteral("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(QStringLiteral(KELVARON_EXECUTABLE), QStringList{"moon", "--png", "-"});
    ASSERT_TRUE(process.waitForFinished(60000));
    // A failed write to standard output is exit code 1, like an unwritable file.
    EXPECT_EQ(process.exitCode(), 1);
    const QStringList lines = OwnLines(QString::fromUtf8(process.readAllStandardError()));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("kelvaron moon: cannot write the PNG to standard output")))
        << lines[0].toStdString();
}

struct TMessageCase {
    QStringList Arguments;
    const char* Message;
};

// The parser's refusals in the command's own words, each naming what it
// refused as the user wrote it.
TEST(MoonCommandTest, RefusalsSayWhatWasWrong) {
    // Each case gives the exact single line the command must print, apart from Qt's warnings.
    // "FILE" is a placeholder for a path.
    const TMessageCase cases[] = {
        {{"--colour", "red", "--png", "FILE"}, "kelvaron moon: unknown option \"--colour\""},
        {{"--png", "FILE", "--colour=red"}, "kelvaron moon: unknown option \"--colour\""},
        {{"-x", "--png", "FILE"}, "kelvaron moon: unknown option \"-x\""},
        {{"-h", "--bogus"}, "kelvaron moon: unknown option \"--bogus\""},
        {{"--size"}, "kelvaron moon: --size needs a value"},
        {{"--png", "FILE", "--at"}, "kelvaron moon: --at needs a value"},
        {{"--icon=yes", "--png", "FILE"}, "kelvaron moon: --icon takes no value"},
        {{"--png", "FILE", "--transparent=1"}, "kelvaron moon: --transparent takes no value"},
        {{"--png="}, "kelvaron moon: --png needs a file name"},
        {{"--size", "32"}, "kelvaron moon: --png FILE is required"},
        {{"extra", "--png", "FILE"}, "kelvaron moon: unexpected argument \"extra\""},
        {{"--size", "48", "--png", "FILE"}, "kelvaron moon: invalid --size \"48\": expected 64, 32 or 16"},
        {{"--style", "sepia", "--png", "FILE"},
         "kelvaron moon: invalid --style \"sepia\": expected classic, color or mono"},
        // The value of an option is the next argument, whatever it looks like.
        {{"--png", "FILE", "--at", "--size"}, "kelvaron moon: invalid instant \"--size\": expected RFC 3339 "
                                              "with a zone, e.g. 2024-01-15T12:00:00Z or \"2024-01-15 "
                                              "13:00:00+01:00\""},
    };
    for (const TMessageCase& c : cases) {
        QTemporaryDir dir;
        QStringList arguments = c.Arguments;
        // FILE becomes a path in a fresh temporary directory, so a file written by mistake never
        // outlives the case.
        arguments.replaceInStrings(QStringLiteral("FILE"), dir.filePath(QStringLiteral("moon.png")));
        const TRun run = RunMoon(arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.Message;
        EXPECT_EQ(OwnLines(run.Err), QStringList{QString::fromUtf8(c.Message)}) << run.Err.toStdString();
    }
}

class BadArgumentTest : public ::testing::TestWithParam<TBadCase> {};

// Stricter than the message test: no Qt warnings are filtered here. Standard error must be exactly
// one line with the command's prefix and a final line feed, standard output must be empty, and no
// file may be written.
TEST_P(BadArgumentTest, OneLineOnStandardErrorAndExitCodeTwo) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("moon.png"));
    QStringList arguments = GetParam().Arguments;
    arguments.replaceInStrings(QStringLiteral("FILE"), file);
    const TRun run = RunMoon(arguments);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.startsWith(QLatin1String("kelvaron moon: "))) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count(QLatin1Char('\n')), 1) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
}

// Besides malformed values, these cases refuse options that conflict: --southern with --rotation
// in either order or with --location, --moon-color outside mono, --background with --transparent,
// and --icon with --transparent or --background.
INSTANTIATE_TEST_SUITE_P(
    Refused, BadArgumentTest,
    ::testing::Values(TBadCase{"UnknownOption", {"--png", "FILE", "--colour", "red"}},
                      TBadCase{"NoPng", {"--size", "32"}},
                      TBadCase{"PngWithoutValue", {"--png"}},
                      TBadCase{"SizeNotOffered", {"--size", "48", "--png", "FILE"}},
                      TBadCase{"UnknownStyle", {"--style", "sepia", "--png", "FILE"}},
                      TBadCase{"RotationNotANumber", {"--rotation", "ninety", "--png", "FILE"}},
                      TBadCase{"RotationFraction", {"--rotation", "12.5", "--png", "FILE"}},
                      TBadCase{"SouthernWithRotation", {"--southern", "--rotation", "90", "--png", "FILE"}},
                      TBadCase{"RotationWithSouthern", {"--rotation", "none", "--southern", "--png", "FILE"}},
                      TBadCase{"LocationWithSouthern", {"--location", "1,2", "--southern", "--png", "FILE"}},
                      TBadCase{"LocationOneNumber", {"--location", "52.5", "--png", "FILE"}},
                      TBadCase{"LocationLatitudeBeyondPole", {"--location", "91,0", "--png", "FILE"}},
                      TBadCase{"LocationLongitudeBeyondRange", {"--location", "0,181", "--png", "FILE"}},
                      TBadCase{"InstantWithoutZone", {"--at", "2024-01-18T03:53:00", "--png", "FILE"}},
                      TBadCase{"FlagWithValue", {"--icon=yes", "--png", "FILE"}},
                      TBadCase{"MoonColourOutsideMono", {"--moon-color", "gold", "--png", "FILE"}},
                      TBadCase{"BackgroundWithTransparent",
                               {"--background", "white", "--transparent", "--png", "FILE"}},
                      TBadCase{"TransparentIcon", {"--icon", "--transparent", "--png", "FILE"}},
                      TBadCase{"IconWithBackground", {"--icon", "--background", "white", "--png", "FILE"}},
                      TBadCase{"TransparentWithValue", {"--transparent=yes", "--png", "FILE"}},
                      TBadCase{"ColourWithoutValue", {"--png", "FILE", "--moon-color"}}),
    [](const ::testing::TestParamInfo<TBadCase>& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace kelvaron
