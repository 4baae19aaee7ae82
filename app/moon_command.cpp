// kelvaron moon: the Moon picture for an instant, rendered without a display
// into a PNG file, either as the widget paints it or as the icon.
#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/cli_common.h"
#include "app/commands.h"
#include "app/moon_arguments.h"
#include "moonpicture/mooncomp.h"
#include "platform/platform.h"

namespace kelvaron {

namespace {

// Printed to standard output, as the whole answer, when --help or -h is given.
constexpr const char* MoonUsage =
    "Usage: kelvaron moon [--at INSTANT] [--size 64|32|16] [--style classic|color|mono]\n"
    "                     [--rotation none|90|180|270|ANGLE] [--southern] [--location LAT,LON]\n"
    "                     [--moon-color COLOR] [--background COLOR | --transparent]\n"
    "                     [--no-apollo] [--icon] --png FILE\n"
    "\n"
    "Renders the Moon picture for INSTANT (ISO 8601 with a zone; default now) into FILE.\n"
    "  --size        picture size in pixels (default 64)\n"
    "  --style       bitmap style (default color)\n"
    "  --moon-color  colour of the disc in the mono style (default white)\n"
    "  --background  colour around the disc (default black)\n"
    "  --transparent leave the surround of the disc fully transparent\n"
    "  --rotation    turn the picture clockwise by a fixed angle in whole degrees\n"
    "  --southern    turn it by 180 degrees, as seen from the southern hemisphere\n"
    "  --location    turn it as the Moon stands for an observer at LAT,LON\n"
    "                (degrees; north and east positive)\n"
    "  --no-apollo   leave out the Apollo 11 landing-site marker\n"
    "  --icon        write the icon (at the system icon size, transparent surround)\n"
    "COLOR is a colour name (white, gold, ...) or #RRGGBB.\n";

// Defaults are the current instant, a 64-pixel colour picture without turning, and the Apollo
// marker shown. The Given flags record which of --rotation and --location appeared, so their
// exclusion is checked after the loop, where Rotation is settled; RotationAngle is set only for
// rot_angle, and the longitude stays east positive as typed.
struct TMoonOptions {
    std::optional<TDateTime> At;
    TMoonSize Size = ms64;
    TMoonStyle Style = msColor;
    TRotate Rotation = rot_none;
    std::int32_t RotationAngle = 0;
    bool RotationGiven = false;
    bool Southern = false;
    bool LocationGiven = false;
    double Latitude = 0.0;
    double LongitudeEast = 0.0;
    bool ShowApollo = true;
    bool Icon = false;
    std::optional<TGraphicsColor> MoonColor;
    std::optional<TGraphicsColor> Background;
    bool Transparent = false;
    QString Png;
};

// Thrown for any bad argument; RunMoonCommand prints its message and exits with 2.
struct TUsageError {
    QString Message;
};

// A failed ParseColorArgument becomes a TUsageError carrying its message, so colour options fail
// the same way as the others.
TGraphicsColor ParseColor(const QString& option, const QString& text) {
    QString error;
    const std::optional<TGraphicsColor> color = ParseColorArgument(option, text, error);
    if (!color) throw TUsageError{error};
    return *color;
}

// Returns the options, or nothing when --help was asked for.
std::optional<TMoonOptions> ParseMoonArguments(int argc, char* argv[]) {
    TMoonOptions options;
    // argv[0] is the command's name, so reading starts at 1.
    for (int i = 1; i < argc; ++i) {
        QString name = QString::fromLocal8Bit(argv[i]);
        std::optional<QString> inlineValue;
        // "--size=32" splits at its first '=' into the name "--size" and the value "32";
        // single-dash arguments are never split.
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            const qsizetype eq = name.indexOf(QLatin1Char('='));
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        // Takes the inline value or else the next argument, moving i past it so the loop does not
        // read it as an option; an option needing a value as the last argument is an error.
        const auto value = [&]() -> QString {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw TUsageError{QStringLiteral("%1 needs a value").arg(name)};
            return QString::fromLocal8Bit(argv[++i]);
        };
        // Flags refuse an inline value, so "--icon=yes" is an error and not a silent true.
        const auto noValue = [&] {
            if (inlineValue) throw TUsageError{QStringLiteral("%1 takes no value").arg(name)};
        };

        // Help ends parsing at once: arguments after it are not read, while a bad one before it
        // has already thrown.
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            return std::nullopt;
        } else if (name == QLatin1String("--at")) {
            QString error;
            options.At = ParseInstantArgument(value(), error);
            if (!options.At) throw TUsageError{error};
        } else if (name == QLatin1String("--size")) {
            const QString text = value();
            if (text == QLatin1String("64")) {
                options.Size = ms64;
            } else if (text == QLatin1String("32")) {
                options.Size = ms32;
            } else if (text == QLatin1String("16")) {
                options.Size = ms16;
            } else {
                throw TUsageError{QStringLiteral("invalid --size \"%1\": expected 64, 32 or 16").arg(text)};
            }
        } else if (name == QLatin1String("--style")) {
            const QString text = value();
            if (text == QLatin1String("classic")) {
                options.Style = msClassic;
            } else if (text == QLatin1String("color")) {
                options.Style = msColor;
            } else if (text == QLatin1String("mono")) {
                options.Style = msMonochrome;
            } else {
                throw TUsageError{
                    QStringLiteral("invalid --style \"%1\": expected classic, color or mono").arg(text)};
            }
        } else if (name == QLatin1String("--rotation")) {
            const QString text = value();
            // An option given twice keeps its last value; the flag counts --rotation once however
            // often it appears.
            options.RotationGiven = true;
            QString error;
            const std::optional<TRotationArgument> rotation = ParseRotationArgument(text, error);
            if (!rotation) throw TUsageError{error};
            options.Rotation = rotation->Rotation;
            if (rotation->Rotation == rot_angle) options.RotationAngle = rotation->Angle;
        } else if (name == QLatin1String("--southern")) {
            noValue();
            options.Southern = true;
        } else if (name == QLatin1String("--location")) {
            QString error;
            const std::optional<TLocationArgument> location = ParseLocationArgument(value(), error);
            if (!location) throw TUsageError{error};
            options.LocationGiven = true;
            options.Latitude = location->Latitude;
            options.LongitudeEast = location->LongitudeEast;
        } else if (name == QLatin1String("--no-apollo")) {
            noValue();
            options.ShowApollo = false;
        } else if (name == QLatin1String("--icon")) {
            noValue();
            options.Icon = true;
        } else if (name == QLatin1String("--moon-color")) {
            options.MoonColor = ParseColor(name, value());
        } else if (name == QLatin1String("--background")) {
            options.Background = ParseColor(name, value());
        } else if (name == QLatin1String("--transparent")) {
            noValue();
            options.Transparent = true;
        } else if (name == QLatin1String("--png")) {
            options.Png = value();
            if (options.Png.isEmpty()) throw TUsageError{QStringLiteral("--png needs a file name")};
        } else {
            throw TUsageError{QStringLiteral("unknown option \"%1\"").arg(name)};
        }
    }
    // At most one of the three ways to turn the picture may be given: --southern with --location
    // counts 2 and is refused.
    const int turns = (options.RotationGiven ? 1 : 0) + (options.Southern ? 1 : 0) +
                      (options.LocationGiven ? 1 : 0);
    if (turns > 1) {
        throw TUsageError{QStringLiteral("--rotation, --southern and --location exclude each other")};
    }
    // Options that would be silently ignored are refused instead.
    if (options.MoonColor && options.Style != msMonochrome) {
        throw TUsageError{QStringLiteral("--moon-color applies to --style mono only")};
    }
    if (options.Background && options.Transparent) {
        throw TUsageError{QStringLiteral("--background and --transparent exclude each other")};
    }
    if (options.Icon && (options.Background || options.Transparent)) {
        throw TUsageError{QStringLiteral("--background and --transparent do not apply to --icon, "
                                         "whose surround is always transparent")};
    }
    // With only one of the three left, these set Rotation without meeting a --rotation value.
    if (options.Southern) options.Rotation = rot_180;
    if (options.LocationGiven) options.Rotation = rot_location;
    // Checked last, so a conflict between other options is reported before the missing file.
    if (options.Png.isEmpty()) throw TUsageError{QStringLiteral("--png FILE is required")};
    return options;
}

QImage RenderMoon(const TMoonOptions& options) {
    TMoon moon;
    moon.setMoonStyle(options.Style);
    // The window's disc colour is black, which on the black surround of a
    // monochrome picture leaves nothing to see; a person asking for that
    // style wants a visible disc.
    if (options.Style == msMonochrome) moon.setMoonColor(options.MoonColor.value_or(clWhite));
    if (options.Background) moon.setColor(*options.Background);
    moon.setTransparent(options.Transparent);
    moon.setMoonSize(options.Size);
    moon.setShowApollo11(options.ShowApollo);
    // The angle is passed whatever the rotation; it stays 0 unless --rotation gave a free angle.
    moon.setRotationAngle(options.RotationAngle);
    if (options.LocationGiven) {
        TLocation location;
        location.setLatitude(options.Latitude);
        // The tilt counts longitude positive west.
        location.setLongitude(-options.LongitudeEast);
        moon.setLocation(&location);
    }
    moon.setRotation(options.Rotation);
    // The picture takes a UTC instant, as the window passes it.
    const TDateTime at = options.At ? *options.At
                                    : CurrentLocalTime() + LocalTimeOffsetMinutes() / MinsPerDay;
    moon.setDate(at);
    // The icon leaves out the surround options, which parsing already refuses together with
    // --icon.
    if (options.Icon) return moon.CreateMoonIcon().ToImage();
    // The widget fills its surround with Color unless it is transparent; an
    // image that starts out transparent keeps that surround in the file. The
    // window background of a widget without a parent would cover it, so only
    // the widget's own painting is rendered.
    QImage image(moon.size(), options.Transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(options.Transparent ? Qt::transparent : Qt::black);
    moon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Each message carries the command's name and is encoded for the local terminal.
void PrintError(const QString& message) {
    std::fprintf(stderr, "kelvaron moon: %s\n", message.toLocal8Bit().constData());
}

}  // namespace

int RunMoonCommand(int argc, char* argv[]) {
    // Exit codes: 2 for a usage error, 0 after help, 1 when rendering throws or the file cannot be
    // saved.
    std::optional<TMoonOptions> options;
    try {
        options = ParseMoonArguments(argc, argv);
    } catch (const TUsageError& e) {
        PrintError(e.Message);
        return 2;
    }
    if (!options) {
        std::fputs(MoonUsage, stdout);
        return 0;
    }

    // Drawing into a file needs no display. A platform named in the
    // environment (xcb, wayland) would abort the program where its display
    // is missing, so the offscreen one is used whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so the moon options are not taken for Qt's own; qtArgc is
    // declared before application so it outlives it, as QApplication keeps a reference to its
    // argc.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QApplication> application;
    // An application object that already exists is reused, and only one made here is destroyed on
    // return.
    if (QApplication::instance() == nullptr) application = std::make_unique<QApplication>(qtArgc, qtArgv);

    try {
        const QImage image = RenderMoon(*options);
        // QImage::save reports failure by returning false, not by an exception, so that case is
        // handled here apart from the catch.
        if (!image.save(options->Png, "PNG")) {
            PrintError(QStringLiteral("cannot write \"%1\"").arg(options->Png));
            return 1;
        }
    } catch (const std::exception& e) {
        PrintError(QString::fromLocal8Bit(e.what()));
        return 1;
    }
    return 0;
}

}  // namespace kelvaron
