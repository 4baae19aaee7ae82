#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "moonpicture/compose.h"
#include "moonpicture/mooncomp.h"
#include "moonpicture/phase_render.h"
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

namespace {

// The application icon with its images for the higher ratios drawn only when
// something asks for them (a window manager, a screen of a higher ratio),
// each once. It answers as an icon holding all of them as pixmaps would:
// the same sizes on offer, the same image picked for a requested size (the
// smallest at least as large, else the largest), scaled down smoothly to a
// smaller request, and the style's rendering for the other modes.
class TLazyIconEngine final : public QIconEngine {
public:
    struct TImages {
        struct TEntry {
            QSize Size;
            qreal Ratio = 1.0;  // 1: the icon's own image
            QPixmap Pixmap;     // null until first asked for
        };
        QImage Base;
        TIcon::TDrawAt DrawAt;
        std::vector<TEntry> Entries;

        const QPixmap& PixmapOf(TEntry& entry) const {
            if (entry.Pixmap.isNull()) {
                QImage image = entry.Ratio > 1.0 ? DrawAt(entry.Ratio).convertToFormat(QImage::Format_ARGB32) : Base;
                // Offered by its size in pixels, as an image of its own.
                image.setDevicePixelRatio(1.0);
                entry.Pixmap = QPixmap::fromImage(image);
            }
            return entry.Pixmap;
        }
    };

    explicit TLazyIconEngine(std::shared_ptr<TImages> images) : FImages(std::move(images)) {}

    QIconEngine* clone() const override { return new TLazyIconEngine(FImages); }
    QString key() const override { return QStringLiteral("KelvaronMoonIcon"); }
    bool isNull() override { return false; }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes;
        if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
        for (const TImages::TEntry& entry : FImages->Entries) sizes.push_back(entry.Size);
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return Fitted(BestFor(size).Size, size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Every image is offered at a ratio of 1, by its size in pixels, so the
    // requested size alone picks it, whatever the scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal) override {
        QPixmap pixmap = FImages->PixmapOf(BestFor(size));
        const QSize fitted = Fitted(pixmap.size(), size);
        if (pixmap.size() != fitted) pixmap = pixmap.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return Generated(mode, pixmap);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device != nullptr ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, scaledPixmap(rect.size() * ratio, mode, state, ratio));
    }

private:
    static int Area(const QSize& size) { return size.width() * size.height(); }

    // The smallest image whose area is at least the request's, else the
    // largest; of two of the same area, the one offered later.
    TImages::TEntry& BestFor(const QSize& size) const {
        const int wanted = Area(size);
        TImages::TEntry* best = nullptr;
        for (TImages::TEntry& entry : FImages->Entries) {
            if (best == nullptr) {
                best = &entry;
                continue;
            }
            const int a = Area(entry.Size);
            const int b = Area(best->Size);
            const int pick = std::min(a, b) >= wanted ? std::min(a, b) : std::max(a, b);
            if (pick == a) best = &entry;
        }
        return *best;
    }

    // A larger image is shown within the requested size, keeping its shape.
    static QSize Fitted(QSize actual, const QSize& requested) {
        if (!actual.isNull() && (actual.width() > requested.width() || actual.height() > requested.height())) {
            actual.scale(requested, Qt::KeepAspectRatio);
        }
        return actual;
    }

    // The other modes: the style's rendering of the image, as for any icon
    // of a widget program that has no image of its own for them.
    static QPixmap Generated(QIcon::Mode mode, const QPixmap& pixmap) {
        if (mode == QIcon::Normal) return pixmap;
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return pixmap;
        QStyleOption option(0);
        option.palette = QGuiApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        return generated.isNull() ? pixmap : generated;
    }

    std::shared_ptr<TImages> FImages;
};

}  // namespace

QIcon TIcon::ToQIcon() const {
    if (!FDrawAt || Empty()) return QIcon(QPixmap::fromImage(ToImage()));
    auto images = std::make_shared<TLazyIconEngine::TImages>();
    images->Base = ToImage();
    images->DrawAt = FDrawAt;
    images->Entries.push_back({images->Base.size(), 1.0, {}});
    for (const qreal ratio : HigherRatios) {
        const int side = DeviceExtent(Width(), ratio);
        const QSize size(side, DeviceExtent(Height(), ratio));
        // An image of a size already offered takes its place.
        auto same = std::find_if(images->Entries.begin(), images->Entries.end(),
                                 [&](const TLazyIconEngine::TImages::TEntry& e) { return e.Size == size; });
        if (same != images->Entries.end()) {
            *same = {size, ratio, {}};
        } else {
            images->Entries.push_back({size, ratio, {}});
        }
    }
    return QIcon(new TLazyIconEngine(std::move(images)));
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
