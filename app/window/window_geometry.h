// The window's geometry: its design scaled to the user's font, its place on
// the screen worked out in device pixels (so that no device pixel of it lies
// outside the screen's available area whenever it fits there), its content
// in a scroll area when it does not fit, and its controls mirrored for a
// right-to-left layout.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

class QScreen;
class QScrollArea;
class QWidget;

namespace kelvaron {

// The form was laid out at 96 pixels per inch in a font whose lines are 15
// pixels high: its labels' designed heights.
inline constexpr qreal DesignTextHeight = 15.0;

// The ratio the design is scaled by for the form's font: the font's line
// height against the design's, or more where a caption is wider in this font
// than it was designed, so that every caption still ends before the value
// beside it.
qreal DesignScaleFor(const QWidget& form);

// Scales the place and size of each of the form's direct children by
// `scale`; controls other than labels (which size themselves to their text)
// are made at least as large as they ask to be. Returns the client area of
// `designClient` scaled.
QSize ScaleDesign(QWidget& form, qreal scale, const QSize& designClient);

// A rectangle of logical pixels in device pixels, as Qt maps a window's
// geometry: position and size each rounded.
QRect DeviceRect(const QRect& logical, qreal ratio);

// The device pixels of a screen's available area given in logical pixels,
// counted from the screen's top-left corner `origin` (which Qt keeps in
// device pixels, and about which it maps a window's place), never more than
// it has: each side was rounded to a logical pixel, so a side that does not
// come out whole is taken at the smallest it can have been.
QRect DeviceAvailable(const QRect& available, const QPoint& origin, qreal ratio);

// Where a window goes: `Place` is the top-left corner of its frame, `Client`
// its client area, both logical.
struct TScreenFit {
    QPoint Place;
    QSize Client;
    bool Fits = true;  // the whole client area of the design fits
};

// The place and size for a window of `client` logical pixels with `frame`
// (logical) around it, wanted with its frame's corner at `designed` (from
// the screen's corner, as `availableDevice` is), on a
// screen of `ratio` device pixels per logical pixel whose available area is
// `availableDevice` device pixels. The frame's rectangle in device pixels
// lies inside that area whenever it fits: at the designed place if that
// fits, else moved as little as needed along each axis; where the client
// area does not fit it is made as large as fits, at the area's edge.
TScreenFit FitOnScreen(const QRect& availableDevice, qreal ratio, const QPoint& designed, const QSize& client,
                       const QMargins& frame);

// Puts `form` (whose design's client area scaled is `client`) on its screen:
// the screen at `designed` (else the primary screen) before it is shown, the
// one it is on afterwards, with the frame the window manager reports once
// there is one. Where the client area does not fit, the form's controls are
// moved into a scroll area filling the form (ContentScrollArea), and the form
// is capped at what fits; once shown, the form is put back on the screen
// when the window manager's frame would take it off.
void KeepOnScreen(QWidget& form, const QPoint& designed, const QSize& client);

// The scroll area that holds the form's controls when the design did not fit
// on the screen, or none.
QScrollArea* ContentScrollArea(const QWidget& form);

// Mirrors the places of `content`'s direct children within `width` pixels,
// and keeps each one's right edge where it is when it later changes its width
// (a label that takes a longer text grows to the left).
void MirrorForRightToLeft(QWidget& content, int width);

}  // namespace kelvaron
