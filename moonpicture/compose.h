// The Moon's bitmaps composed into pictures and icons, at 1x and at the
// finer 2x and 4x bitmaps that larger drawings take. Not part of the
// module's face; styles and sizes are the ordinals of TMoonStyle and
// TMoonSize.
#pragma once

#include <QImage>

#include "moonpicture/phase_render.h"
#include "moonpicture/picture_types.h"

namespace kelvaron {

// The bitmap factors there are: the 1x bitmaps and the finer ones.
inline constexpr int BitmapFactors[] = {1, 2, 4};

// The factor of the bitmap a drawing of `ratio` device pixels per picture
// pixel takes: the smallest that has at least as many pixels, else the
// finest.
int BitmapFactorFor(qreal ratio);

// The bitmap of a style and size with `factor` pixels along each picture
// pixel, as 32-bit RGB; an empty image when it cannot be loaded.
QImage LoadMoonBitmap(int style, int size, int factor = 1);

// The key colour of a rebuild: a fuchsia disc must not vanish into a
// fuchsia key.
TGraphicsColor KeyColorFor(TGraphicsColor moonColor);

// A rebuild's picture before the dark part: the bitmap of `style` and `size`
// (a monochrome one recoloured) over `key`, its surround left in the key.
QImage ComposeOnKey(int style, int size, TGraphicsColor moonColor, TGraphicsColor key, int factor = 1);

// An icon's images before the dark part: the mask from the monochrome
// bitmap (white, transparent in the icon, around a black disc) and the
// colour image, whose monochrome disc is recoloured on black.
void ComposeIcon(int style, int size, TGraphicsColor moonColor, QImage& mask, QImage& colorImage, int factor = 1);

// The disc as the picture shows it, its pixels those that differ from the
// key colour, or as the icon shows it, its pixels those of the mask's disc;
// taken from the bitmaps of `factor`, or the 1x ones when those are missing.
TDiscSurface SurfaceOf(int style, int size, TGraphicsColor moonColor, bool icon, int factor);

}  // namespace kelvaron
