// Colours of the window that must stay readable whatever the theme.
#pragma once

#include <QColor>

namespace kelvaron {

// The WCAG 2 contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);
// Pure blue where it reads on `background` (a contrast of 4.5 : 1, WCAG AA),
// else the first blue towards white that does.
QColor BlueOn(const QColor& background);

}  // namespace kelvaron
