// The values of kelvaron moon's options that need more than a word list:
// --rotation, --location and the colours. Each parser returns the value, or
// nothing with a one-line reason in `error` that quotes the refused text.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "moonpicture/mooncomp.h"

namespace kelvaron {

struct TRotationArgument {
    TRotate Rotation = rot_none;
    std::int32_t Angle = 0;  // the turn in degrees, for rot_angle only
};

// --rotation: "none", or a whole number of degrees (optional sign, 1 to 9
// digits). 90, 180 and 270 are the fixed turns; any other number, 0 and 360
// included, is a turn by that angle.
std::optional<TRotationArgument> ParseRotationArgument(const QString& text, QString& error);

struct TLocationArgument {
    double Latitude = 0.0;
    double LongitudeEast = 0.0;
};

// --location: "LAT,LON" in degrees, north and east positive, each an
// optional sign and digits with an optional fraction (no exponent), blanks
// around either number allowed; latitude within -90..90, longitude within -180..180.
// Each is read to the nearest double, one too small to tell from 0 as 0.
std::optional<TLocationArgument> ParseLocationArgument(const QString& text, QString& error);

// A colour for `option` as Qt reads it (an SVG name, #RGB, #RRGGBB, ...), in
// the picture's BBGGRR layout. The picture has no alpha, so only opaque
// colours are taken.
std::optional<TGraphicsColor> ParseColorArgument(const QString& option, const QString& text,
                                                 QString& error);

}  // namespace kelvaron
