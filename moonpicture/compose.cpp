#include "moonpicture/compose.h"

#include <QImageReader>
#include <QString>
#include <cstddef>
#include <utility>
#include <vector>

#include "moonpicture/raster.h"

namespace kelvaron {

using namespace raster;

int BitmapFactorFor(qreal ratio) {
    for (const int factor : BitmapFactors) {
        if (ratio <= factor) return factor;
    }
    return BitmapFactors[std::size(BitmapFactors) - 1];
}

QImage LoadMoonBitmap(int style, int size, int factor) {
    // A picture, an icon and its drawings for the higher ratios load the same
    // few bitmaps again and again; each is decoded once a run and then shared
    // (an image is copied on its first change). The picture lives on the GUI
    // thread.
    struct TLoaded {
        int Style, Size, Factor;
        QImage Image;
    };
    static std::vector<TLoaded> loaded;
    for (const TLoaded& l : loaded) {
        if (l.Style == style && l.Size == size && l.Factor == factor) return l.Image;
    }
    QString name = QStringLiteral(":/") + QLatin1String(MoonBitmapNames[style][size]);
    if (factor != 1) name += QStringLiteral("@%1x").arg(factor);
    // Read as BMP without guessing: a reader that may guess loads every image
    // format plugin there is (several libraries) to ask each about the data.
    QImageReader reader(name, "bmp");
    reader.setAutoDetectImageFormat(false);
    loaded.push_back({style, size, factor, To32Bit(reader.read())});
    return loaded.back().Image;
}

TGraphicsColor KeyColorFor(TGraphicsColor moonColor) {
    return SameRgb(ToRgb(moonColor), ToRgb(clFuchsia)) ? clLime : clFuchsia;
}

QImage ComposeOnKey(int style, int size, TGraphicsColor moonColor, TGraphicsColor key, int factor) {
    QImage loaded = LoadMoonBitmap(style, size, factor);
    QImage picture(loaded.size(), QImage::Format_RGB32);
    if (style == MonochromeStyleIndex) loaded = ColorizeMonochrome(std::move(loaded), moonColor);
    picture.fill(ToRgb(key));
    DrawKeyedOnBottomLeft(picture, loaded);
    return picture;
}

void ComposeIcon(int style, int size, TGraphicsColor moonColor, QImage& mask, QImage& colorImage, int factor) {
    const TMoonGeometry& g = MoonGeometry[size];
    mask = QImage(g.Width * factor, g.Height * factor, QImage::Format_RGB32);
    mask.fill(Opaque(0));
    QImage loading = LoadMoonBitmap(MonochromeStyleIndex, size, factor);
    DrawOpaque(mask, loading);

    colorImage = QImage(g.Width * factor, g.Height * factor, QImage::Format_RGB32);
    colorImage.fill(Opaque(0));
    loading = LoadMoonBitmap(style, size, factor);
    DrawOpaque(colorImage, loading);

    if (style == MonochromeStyleIndex) {
        const QRgb key = ToRgb(KeyColorFor(moonColor));
        const QRgb black = ToRgb(clBlack);
        // The disc centre's pixel of the finer grid.
        const int cx = g.CenterX * factor + factor / 2;
        const int cy = g.CenterY * factor + factor / 2;
        FloodFillSurface(colorImage, 0, 0, ToRgb(clWhite), key);
        FloodFillSurface(colorImage, cx, cy, black, ToRgb(moonColor));
        FloodFillSurface(colorImage, 0, 0, key, black);
    }
}

namespace {

// Whether the bitmaps of a style and size exist with `factor`.
bool HasBitmaps(int style, int size, int factor) {
    if (factor == 1) return true;
    const TMoonGeometry& g = MoonGeometry[size];
    const QSize want(g.Width * factor, g.Height * factor);
    return LoadMoonBitmap(style, size, factor).size() == want &&
           LoadMoonBitmap(MonochromeStyleIndex, size, factor).size() == want;
}

// SurfaceOf without its cache.
TDiscSurface MakeSurface(int style, int size, TGraphicsColor moonColor, bool icon, int factor);

}  // namespace

TDiscSurface SurfaceOf(int style, int size, TGraphicsColor moonColor, bool icon, int factor) {
    // The same few surfaces serve every rebuild of a run (the phase and the
    // turn are drawn over them), and an icon's several ratios share theirs:
    // the last ones made are kept. The picture lives on the GUI thread.
    struct TEntry {
        int Style, Size;
        TGraphicsColor MoonColor;
        bool Icon;
        int Factor;
        TDiscSurface Surface;
    };
    static std::vector<TEntry> recent;
    for (const TEntry& e : recent) {
        if (e.Style == style && e.Size == size && e.MoonColor == moonColor && e.Icon == icon && e.Factor == factor) {
            return e.Surface;
        }
    }
    constexpr std::size_t Kept = 6;
    if (recent.size() == Kept) recent.erase(recent.begin());
    recent.push_back({style, size, moonColor, icon, factor, MakeSurface(style, size, moonColor, icon, factor)});
    return recent.back().Surface;
}

namespace {

TDiscSurface MakeSurface(int style, int size, TGraphicsColor moonColor, bool icon, int factor) {
    if (!HasBitmaps(style, size, factor)) factor = 1;
    const TMoonGeometry& g = MoonGeometry[size];
    const int w = g.Width * factor;
    const int h = g.Height * factor;
    QImage colors;
    std::vector<unsigned char> inside(static_cast<std::size_t>(w * h), 0);
    const auto mark = [&](const QImage& image, QRgb outside) {
        for (int y = 0; y < std::min(h, image.height()); ++y)
            for (int x = 0; x < std::min(w, image.width()); ++x)
                inside[static_cast<std::size_t>(y * w + x)] = SameRgb(Row(image, y)[x], outside) ? 0 : 1;
    };
    if (icon) {
        QImage mask;
        ComposeIcon(style, size, moonColor, mask, colors, factor);
        mark(mask, 0xFFFFFFu);
    } else {
        const TGraphicsColor key = KeyColorFor(moonColor);
        colors = ComposeOnKey(style, size, moonColor, key, factor);
        mark(colors, ToRgb(key));
        // A bitmap that failed to load has no disc.
        if (colors.size() != QSize(w, h)) colors = QImage(w, h, QImage::Format_RGB32);
    }
    return TDiscSurface(std::move(colors), std::move(inside), factor);
}

}  // namespace

}  // namespace kelvaron
