// kelvaron moon: the Moon picture for an instant, rendered without a display
// into a PNG file or onto standard output, either as the widget paints it or
// as the icon.
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/cli/cli_common.h"
#include "app/commands.h"
#include "app/cli/moon_arguments.h"
#include "moonpicture/mooncomp.h"
#include "platform/platform.h"

namespace kelvaron {

namespace {

bool StandardOutputIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

// A PNG through a text-mode stream would have its line feeds turned into CR LF.
void SetStandardOutputBinary() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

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

struct TUsageError {
    QString Message;
};

TGraphicsColor ParseColor(const QString& option, const QString& text) {
    QString error;
    const std::optional<TGraphicsColor> color = ParseColorArgument(option, text, error);
    if (!color) throw TUsageError{error};
    return *color;
}

template <typename T>
struct TChoice {
    const char* Word;
    T Value;
};

// The value of the word `text` among `choices`; a usage error naming the
// option and the words it takes otherwise.
template <typename T, std::size_t N>
T Choose(const char* option, const QString& text, const TChoice<T> (&choices)[N], const char* words) {
    for (const TChoice<T>& choice : choices) {
        if (text == QLatin1String(choice.Word)) return choice.Value;
    }
    throw TUsageError{QStringLiteral("invalid %1 \"%2\": expected %3")
                          .arg(QLatin1String(option), text, QLatin1String(words))};
}

// The options as the parser knows them; a value name marks those that take a
// value.
struct TMoonParser {
    QCommandLineParser Parser;
    QCommandLineOption At{QStringLiteral("at"),
                          QStringLiteral("The instant, RFC 3339 with a zone (default: now)."),
                          QStringLiteral("INSTANT")};
    QCommandLineOption Size{QStringLiteral("size"),
                            QStringLiteral("Picture size in pixels: 64, 32 or 16 (default 64)."),
                            QStringLiteral("64|32|16")};
    QCommandLineOption Style{QStringLiteral("style"),
                             QStringLiteral("Bitmap style: classic, color or mono (default color)."),
                             QStringLiteral("STYLE")};
    QCommandLineOption Rotation{
        QStringLiteral("rotation"),
        QStringLiteral("Turn the picture clockwise by none, 90, 180, 270 or any whole number "
                       "of degrees."),
        QStringLiteral("ANGLE")};
    QCommandLineOption Southern{QStringLiteral("southern"),
                                QStringLiteral("Turn it by 180 degrees, as seen from the "
                                               "southern hemisphere.")};
    QCommandLineOption Location{
        QStringLiteral("location"),
        QStringLiteral("Turn it as the Moon stands for an observer at LAT,LON (degrees; north "
                       "and east positive; a number too small to tell from 0 is 0)."),
        QStringLiteral("LAT,LON")};
    QCommandLineOption MoonColor{
        QStringLiteral("moon-color"),
        QStringLiteral("Colour of the disc in the mono style (default white)."),
        QStringLiteral("COLOR")};
    QCommandLineOption Background{QStringLiteral("background"),
                                  QStringLiteral("Colour around the disc (default black)."),
                                  QStringLiteral("COLOR")};
    QCommandLineOption Transparent{
        QStringLiteral("transparent"),
        QStringLiteral("Leave the surround of the disc fully transparent.")};
    QCommandLineOption NoApollo{QStringLiteral("no-apollo"),
                                QStringLiteral("Leave out the Apollo 11 landing-site marker.")};
    QCommandLineOption Icon{
        QStringLiteral("icon"),
        QStringLiteral("Write the icon (at the system icon size, transparent surround).")};
    std::optional<QCommandLineOption> Help;  // -h, --help (--help-all is the parser's own)
    QCommandLineOption Png{
        QStringLiteral("png"),
        QStringLiteral("The PNG file to write; - writes it to standard output, which must "
                       "not be a terminal."),
        QStringLiteral("FILE")};

    TMoonParser() {
        Parser.setApplicationDescription(QStringLiteral(
            "Renders the Moon picture for an instant into a PNG file.\n"
            "COLOR is a colour name (white, gold, ...) or #RRGGBB."));
        Help = Parser.addHelpOption();
        for (const QCommandLineOption* option : Options()) Parser.addOption(*option);
    }

    std::array<const QCommandLineOption*, 12> Options() const {
        return {&At, &Size, &Style, &Rotation, &Southern, &Location, &MoonColor, &Background,
                &Transparent, &NoApollo, &Icon, &Png};
    }

    // The option an argument names ("--png" of "--png=moon.png"), or nothing.
    const QCommandLineOption* Named(const QString& written) const {
        QString name = written;
        while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
        if (Help->names().contains(name) || name == QLatin1String("help-all")) return &*Help;
        for (const QCommandLineOption* option : Options()) {
            if (option->names().contains(name)) return option;
        }
        return nullptr;
    }

    // What the parser refused, in this command's own words.
    QString ErrorMessage(const QStringList& arguments) const {
        const auto writtenName = [](const QString& argument) {
            return argument.left(argument.indexOf(QLatin1Char('=')));
        };
        const QStringList unknown = Parser.unknownOptionNames();
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            const QString& argument = arguments[i];
            if (argument == QLatin1String("--")) break;
            if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) continue;
            const QString name = writtenName(argument);
            const QCommandLineOption* option = Named(name);
            if (option == nullptr && !unknown.isEmpty()) {
                return QStringLiteral("unknown option \"%1\"").arg(name);
            }
            if (option == nullptr) continue;
            const bool takesValue = !option->valueName().isEmpty();
            if (takesValue && !argument.contains(QLatin1Char('=')) && i + 1 == arguments.size()) {
                return QStringLiteral("%1 needs a value").arg(name);
            }
            if (!takesValue && argument.contains(QLatin1Char('='))) {
                return QStringLiteral("%1 takes no value").arg(name);
            }
            // The next argument is this option's value, whatever it looks like.
            if (takesValue && !argument.contains(QLatin1Char('='))) ++i;
        }
        return Parser.errorText();
    }
};

// Returns the options, or nothing when help was asked for.
std::optional<TMoonOptions> ParseMoonArguments(TMoonParser& p, const QStringList& arguments) {
    QCommandLineParser& parser = p.Parser;
    if (!parser.parse(arguments)) throw TUsageError{p.ErrorMessage(arguments)};
    if (HelpRequested(parser)) return std::nullopt;
    if (!parser.positionalArguments().isEmpty()) {
        throw TUsageError{
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst())};
    }

    TMoonOptions options;
    if (parser.isSet(p.At)) {
        QString error;
        options.At = ParseInstantArgument(parser.value(p.At), error);
        if (!options.At) throw TUsageError{error};
    }
    if (parser.isSet(p.Size)) {
        static constexpr TChoice<TMoonSize> sizes[] = {{"64", ms64}, {"32", ms32}, {"16", ms16}};
        options.Size = Choose("--size", parser.value(p.Size), sizes, "64, 32 or 16");
    }
    if (parser.isSet(p.Style)) {
        static constexpr TChoice<TMoonStyle> styles[] = {
            {"classic", msClassic}, {"color", msColor}, {"mono", msMonochrome}};
        options.Style = Choose("--style", parser.value(p.Style), styles, "classic, color or mono");
    }
    if (parser.isSet(p.Rotation)) {
        options.RotationGiven = true;
        QString error;
        const std::optional<TRotationArgument> rotation =
            ParseRotationArgument(parser.value(p.Rotation), error);
        if (!rotation) throw TUsageError{error};
        options.Rotation = rotation->Rotation;
        if (rotation->Rotation == rot_angle) options.RotationAngle = rotation->Angle;
    }
    options.Southern = parser.isSet(p.Southern);
    if (parser.isSet(p.Location)) {
        QString error;
        const std::optional<TLocationArgument> location =
            ParseLocationArgument(parser.value(p.Location), error);
        if (!location) throw TUsageError{error};
        options.LocationGiven = true;
        options.Latitude = location->Latitude;
        options.LongitudeEast = location->LongitudeEast;
    }
    options.ShowApollo = !parser.isSet(p.NoApollo);
    options.Icon = parser.isSet(p.Icon);
    if (parser.isSet(p.MoonColor)) options.MoonColor = ParseColor(QStringLiteral("--moon-color"), parser.value(p.MoonColor));
    if (parser.isSet(p.Background)) options.Background = ParseColor(QStringLiteral("--background"), parser.value(p.Background));
    options.Transparent = parser.isSet(p.Transparent);
    if (parser.isSet(p.Png)) {
        options.Png = parser.value(p.Png);
        if (options.Png.isEmpty()) throw TUsageError{QStringLiteral("--png needs a file name")};
    }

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
    if (options.Southern) options.Rotation = rot_180;
    if (options.LocationGiven) options.Rotation = rot_location;
    if (options.Png.isEmpty()) throw TUsageError{QStringLiteral("--png FILE is required")};
    if (options.Png == QLatin1String("-") && StandardOutputIsTerminal()) {
        throw TUsageError{QStringLiteral("--png - would write the PNG to a terminal; "
                                         "redirect standard output or name a file")};
    }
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

void PrintError(const QString& message) { PrintLine(stderr, QStringLiteral("kelvaron moon: ") + message); }

QByteArray EncodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode the PNG");
    return png;
}

// Writes the PNG where --png says; false after saying why it could not.
bool WritePng(const QString& target, const QByteArray& png) {
    if (target == QLatin1String("-")) {
        SetStandardOutputBinary();
        std::fwrite(png.constData(), 1, static_cast<std::size_t>(png.size()), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            PrintError(QStringLiteral("cannot write the PNG to standard output: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
        return true;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() ||
        !file.flush()) {
        PrintError(QStringLiteral("cannot write \"%1\": %2").arg(target, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

int RunMoonCommand(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    TMoonParser parser;
    std::optional<TMoonOptions> options;
    try {
        options = ParseMoonArguments(parser, arguments);
    } catch (const TUsageError& e) {
        PrintError(e.Message);
        return 2;
    }
    if (!options) {
        return WriteProduced("kelvaron moon",
                             [&parser] { return CommandHelpText(parser.Parser, MoonUsage).toStdString() + "\n"; });
    }

    // Drawing into a file needs no display. A platform named in the
    // environment (xcb, wayland) would abort the program where its display
    // is missing, so the offscreen one is used whatever the environment says.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QApplication> application;
    if (QApplication::instance() == nullptr) application = std::make_unique<QApplication>(qtArgc, qtArgv);

    try {
        // Encoded whole before anything is written, for the file and the
        // pipe alike: the same bytes either way, and no half picture.
        return WritePng(options->Png, EncodePng(RenderMoon(*options))) ? 0 : 1;
    } catch (const std::exception& e) {
        PrintError(QString::fromLocal8Bit(e.what()));
        return 1;
    }
}

}  // namespace kelvaron
