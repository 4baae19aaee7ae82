// libFuzzer target: arbitrary values of kelvaron moon's --rotation,
// --location, --moon-color and --background.
//
// Input: one byte choosing the option, then the value's bytes read as UTF-8.
// Readers written here from the options' grammar (plain bytes, the C
// library's strtol and strtod) say which values must be taken and what they
// mean; the parsers must agree on both. A refused value leaves a reason that
// quotes it. Any broken invariant traps.
#include <QColor>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/cli/moon_arguments.h"

using namespace kelvaron;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]?[0-9]{1,9}, nothing else.
bool IsWholeDegrees(const std::string& s) {
    std::size_t pos = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    const std::size_t digits = s.size() - pos;
    if (digits < 1 || digits > 9) return false;
    for (; pos < s.size(); ++pos) {
        if (!IsDigit(s[pos])) return false;
    }
    return true;
}

// [+-]?(digits[.digits?] | .digits), nothing else.
bool IsDecimalDegrees(const std::string& s) {
    std::size_t pos = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    std::size_t before = 0;
    while (pos < s.size() && IsDigit(s[pos])) ++pos, ++before;
    std::size_t after = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && IsDigit(s[pos])) ++pos, ++after;
    }
    return pos == s.size() && (before > 0 || after > 0);
}

// The text as bytes when it is all ASCII: the grammars have nothing else.
std::optional<std::string> Ascii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) return std::nullopt;
    }
    return text.toStdString();
}

void CheckRotation(const QString& text) {
    QString error;
    const std::optional<TRotationArgument> rotation = ParseRotationArgument(text, error);
    const std::optional<std::string> ascii = Ascii(text);
    const bool none = text == QLatin1String("none");
    const bool number = ascii && IsWholeDegrees(*ascii);
    Require(rotation.has_value() == (none || number));
    if (!rotation) {
        Require(error.startsWith(QStringLiteral("invalid --rotation \"") + text + QLatin1Char('"')));
        return;
    }
    if (none) {
        Require(rotation->Rotation == rot_none);
        return;
    }
    const long angle = std::strtol(ascii->c_str(), nullptr, 10);
    switch (angle) {
        case 90: Require(rotation->Rotation == rot_90); break;
        case 180: Require(rotation->Rotation == rot_180); break;
        case 270: Require(rotation->Rotation == rot_270); break;
        default: Require(rotation->Rotation == rot_angle && rotation->Angle == angle);
    }
}

void CheckLocation(const QString& text) {
    QString error;
    const std::optional<TLocationArgument> location = ParseLocationArgument(text, error);

    // Blanks are what Qt trims; the numbers themselves are plain ASCII.
    std::optional<double> latitude, longitude;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() == 2) {
        const std::optional<std::string> a = Ascii(parts[0].trimmed());
        const std::optional<std::string> b = Ascii(parts[1].trimmed());
        if (a && b && IsDecimalDegrees(*a) && IsDecimalDegrees(*b)) {
            latitude = std::strtod(a->c_str(), nullptr);
            longitude = std::strtod(b->c_str(), nullptr);
        }
    }
    const bool inRange = latitude && std::isfinite(*latitude) && std::isfinite(*longitude) &&
                         std::fabs(*latitude) <= 90.0 && std::fabs(*longitude) <= 180.0;
    Require(location.has_value() == inRange);
    if (!location) {
        Require(error.startsWith(QStringLiteral("invalid --location \"") + text + QLatin1Char('"')));
        return;
    }
    // Both readers round the decimal text correctly: the same doubles. A
    // number too small to tell from 0 is 0 for both (strtod's underflow), as
    // the options' rule for numbers says.
    Require(location->Latitude == *latitude && location->LongitudeEast == *longitude);
}

void CheckColour(const QString& option, const QString& text) {
    QString error;
    const std::optional<TGraphicsColor> colour = ParseColorArgument(option, text, error);
    // #RRGGBB in hex digits is always a colour.
    const std::optional<std::string> ascii = Ascii(text);
    std::optional<long> hex;
    if (ascii && ascii->size() == 7 && (*ascii)[0] == '#' &&
        ascii->find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
        hex = std::strtol(ascii->c_str() + 1, nullptr, 16);
    }
    if (!colour) {
        Require(!hex);
        Require(error.startsWith(QStringLiteral("invalid ") + option + QStringLiteral(" \"") + text +
                                 QLatin1Char('"')));
        return;
    }
    // BBGGRR, no alpha, no system colour.
    Require(*colour >= 0 && *colour <= 0xFFFFFF);
    const int red = *colour & 0xFF, green = (*colour >> 8) & 0xFF, blue = (*colour >> 16) & 0xFF;
    if (hex) Require(((red << 16) | (green << 8) | blue) == *hex);
    // The colour written as #RRGGBB reads back as itself.
    const QString written = QColor(red, green, blue).name(QColor::HexRgb);
    QString againError;
    Require(ParseColorArgument(option, written, againError) == colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
        case 0: CheckRotation(text); break;
        case 1: CheckLocation(text); break;
        case 2: CheckColour(QStringLiteral("--moon-color"), text); break;
        default: CheckColour(QStringLiteral("--background"), text); break;
    }
    return 0;
}
