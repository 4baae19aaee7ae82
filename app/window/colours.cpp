#include "app/window/colours.h"

#include <algorithm>
#include <cmath>

namespace kelvaron {

namespace {

// WCAG 2 level AA for normal text.
constexpr double ReadableContrast = 4.5;

// WCAG 2 relative luminance.
double Luminance(const QColor& color) {
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor BlueOn(const QColor& background) {
    const QColor blue(0, 0, 255);
    if (ContrastRatio(blue, background) >= ReadableContrast) return blue;
    // Towards white in small steps, keeping the hue: the first blue that
    // reads on this background.
    for (int step = 1; step <= 255; ++step) {
        const QColor lighter(step, step, 255);
        if (ContrastRatio(lighter, background) >= ReadableContrast) return lighter;
    }
    return QColor(255, 255, 255);
}

}  // namespace kelvaron
