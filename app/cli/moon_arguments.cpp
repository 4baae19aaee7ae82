#include "app/cli/moon_arguments.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace kelvaron {

namespace {

// A plain decimal number: "inf", "nan" and exponents, which toDouble would
// take, are refused. The patterns here end at \z: $ would also let a final
// line break through. The value is the nearest double, as every number in
// an option is read: one too small to tell from 0 is 0 (toDouble refuses
// it), one too large to hold is infinite, which no range takes.
bool ParseDegrees(const QString& text, double& value) {
    static const QRegularExpression number(QStringLiteral(R"(^([+-]?)(\d*)(\.\d*)?\z)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch() || (m.capturedLength(2) == 0 && m.capturedLength(3) < 2)) return false;
    bool ok = false;
    value = text.toDouble(&ok);
    if (ok) return true;
    const bool negative = m.captured(1) == QLatin1String("-");
    const bool large = m.captured(2).count(QLatin1Char('0')) != m.capturedLength(2);
    value = large ? HUGE_VAL : 0.0;
    if (negative) value = -value;
    return true;
}

}  // namespace

std::optional<TRotationArgument> ParseRotationArgument(const QString& text, QString& error) {
    if (text == QLatin1String("none")) return TRotationArgument{rot_none, 0};
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d{1,9}\z)"));
    if (!integer.match(text).hasMatch()) {
        error = QStringLiteral("invalid --rotation \"%1\": expected none, 90, 180, 270 "
                               "or a whole number of degrees")
                    .arg(text);
        return std::nullopt;
    }
    // Nine digits always fit an int.
    const int angle = text.toInt();
    switch (angle) {
        case 90: return TRotationArgument{rot_90, 0};
        case 180: return TRotationArgument{rot_180, 0};
        case 270: return TRotationArgument{rot_270, 0};
        default: return TRotationArgument{rot_angle, angle};
    }
}

std::optional<TLocationArgument> ParseLocationArgument(const QString& text, QString& error) {
    const QStringList parts = text.split(QLatin1Char(','));
    TLocationArgument location;
    if (parts.size() != 2 || !ParseDegrees(parts[0].trimmed(), location.Latitude) ||
        !ParseDegrees(parts[1].trimmed(), location.LongitudeEast)) {
        error = QStringLiteral("invalid --location \"%1\": expected LAT,LON in degrees, "
                               "e.g. 52.5,13.4")
                    .arg(text);
        return std::nullopt;
    }
    if (!(std::fabs(location.Latitude) <= 90.0) || !(std::fabs(location.LongitudeEast) <= 180.0)) {
        error = QStringLiteral("invalid --location \"%1\": latitude must lie within "
                               "-90..90 and longitude within -180..180")
                    .arg(text);
        return std::nullopt;
    }
    return location;
}

std::optional<TGraphicsColor> ParseColorArgument(const QString& option, const QString& text,
                                                 QString& error) {
    const QColor color = QColor::fromString(text);
    if (!color.isValid()) {
        error = QStringLiteral("invalid %1 \"%2\": expected a colour name or #RRGGBB").arg(option, text);
        return std::nullopt;
    }
    if (color.alpha() != 255) {
        error = QStringLiteral("invalid %1 \"%2\": the colour must be opaque").arg(option, text);
        return std::nullopt;
    }
    return static_cast<TGraphicsColor>((color.blue() << 16) | (color.green() << 8) | color.red());
}

}  // namespace kelvaron
