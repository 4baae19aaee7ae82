#include <QIcon>
#include <QPixmap>
#include <utility>

#include "moonpicture/compose.h"
#include "moonpicture/mooncomp.h"
#include "moonpicture/raster.h"

namespace kelvaron {

using namespace raster;

// ---------------------------------------------------------------------------
// TIcon

QImage TIcon::ToImage() const {
    if (Empty()) return {};
    QImage out(FColorImage.size(), QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* from = Row(FColorImage, y);
        QRgb* to = Row(out, y);
        for (int x = 0; x < out.width(); ++x) {
            const bool transparent = FMask.pixelIndex(x, y) == 1;
            to[x] = transparent ? 0u : Opaque(from[x]);
        }
    }
    return out;
}

QImage TIcon::ToImage(qreal ratio) const {
    if (ratio <= 1.0 || !FDrawAt || Empty()) return ToImage();
    return FDrawAt(ratio).convertToFormat(QImage::Format_ARGB32);
}

QIcon TIcon::ToQIcon() const {
    QIcon icon(QPixmap::fromImage(ToImage()));
    if (!FDrawAt || Empty()) return icon;
    for (const qreal ratio : HigherRatios) {
        // Offered by their size in pixels, as images of their own.
        QImage image = ToImage(ratio);
        image.setDevicePixelRatio(1.0);
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

void TIcon::SetImages(const QImage& mask, const QImage& colorImage, TDrawAt drawAt) {
    FDrawAt = std::move(drawAt);
    FColorImage = To32Bit(colorImage);
    const QImage mask32 = To32Bit(mask);
    // Bit 1 where the mask is white, as in the AND mask of an icon.
    FMask = QImage(mask32.size(), QImage::Format_Mono);
    FMask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < mask32.height(); ++y) {
        for (int x = 0; x < mask32.width(); ++x) {
            FMask.setPixel(x, y, SameRgb(Row(mask32, y)[x], 0xFFFFFFu) ? 1u : 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// The control's icon

void TMoon::SetIconSizeSource(std::function<TIconSize()> source) {
    FIconSizeSource = std::move(source);
}

const TIcon& TMoon::CreateMoonIcon() {
    const TIconSize system = FIconSizeSource ? FIconSizeSource() : SystemIconSize();
    TMoonSize size = ms32;
    if (system.Width == system.Height) {
        if (system.Width == 16) size = ms16;
        if (system.Width == 64) size = ms64;
    }
    QImage mask;
    QImage colorImage;
    ComposeIcon(FMoonStyle, size, FMoonColor, mask, colorImage);
    DrawShadow(colorImage, size);
    const int angle = EffectiveRotation();
    RotateBitmap(colorImage, angle);
    RotateBitmap(mask, angle);
    DrawApollo11(colorImage, angle, size);
    const TScene scene{FMoonStyle, size, FMoonColor, FPhaseAngle, angle, MarkerShown(), true};
    FMoonIcon.SetImages(mask, colorImage, [scene](qreal ratio) { return DrawScene(scene, ratio); });
    return FMoonIcon;
}

}  // namespace kelvaron
