// The pictures at a device pixel ratio of 1 must never change: the painted
// widget and the icon are hashed over a grid of instants, sizes, styles,
// turns and colours, and each group's digest is compared with the one the
// picture code gave before it learned to draw for higher device pixel ratios
// (commit 71a7b6f, built and run with this very file and an empty table; the
// printed digests were pasted below). A digest that differs means some 1x
// picture changed; the failure names the group.
#include <QByteArray>
#include <QCryptographicHash>
#include <QPoint>
#include <QRegion>
#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "moon_test_support.h"

namespace kelvaron::test {
namespace {

// Instants through a lunation and beyond, with the landing itself (no
// marker yet), a day after it, and a new and a full moon.
std::vector<TDateTime> Instants() {
    // The instants are hashed in this order, so reordering, adding or removing one changes every
    // group's digest. They include the landing instant, when no marker is shown yet, and one soon
    // after it.
    return {
        EncodeDate(1969, 7, 20) + EncodeTime(20, 17, 43, 0), EncodeDate(1969, 7, 21) + EncodeTime(12, 0, 0, 0),
        EncodeDate(2000, 1, 6) + EncodeTime(18, 14, 0, 0),   EncodeDate(2024, 1, 11) + EncodeTime(11, 57, 0, 0),
        EncodeDate(2024, 1, 14) + EncodeTime(6, 0, 0, 0),    EncodeDate(2024, 1, 18) + EncodeTime(3, 53, 0, 0),
        EncodeDate(2024, 1, 21),                             EncodeDate(2024, 1, 25) + EncodeTime(17, 54, 0, 0),
        EncodeDate(2024, 1, 28) + EncodeTime(12, 0, 0, 0),   EncodeDate(2024, 2, 2) + EncodeTime(23, 18, 0, 0),
        EncodeDate(2024, 2, 6) + EncodeTime(8, 0, 0, 0),     EncodeDate(2031, 7, 9) + EncodeTime(2, 30, 0, 0),
    };
}

// Angle only matters under rot_angle. Every other row leaves RotationAngle at 0, its default.
struct TTurn {
    const char* Name;
    TRotate Rotation;
    int Angle;
};

// Each Name becomes part of a group key, so renaming a turn breaks the match with the reference
// table.
constexpr TTurn Turns[] = {
    {"none", rot_none, 0},       {"90", rot_90, 0},           {"180", rot_180, 0},
    {"270", rot_270, 0},         {"angle37", rot_angle, 37},  {"angle-123", rot_angle, -123},
    {"location", rot_location, 0},
};

// The arrays are indexed by TMoonSize and TMoonStyle values, so their entries must follow the
// enumerator order.
constexpr const char* SizeNames[] = {"64", "32", "16"};
constexpr const char* StyleNames[] = {"classic", "color", "mono"};

// Style and size are set before the rotation. For rot_location, the place is copied into the
// picture before Rotation switches, so the first location-turned build already uses it. This is
// why a local TLocation is enough.
void Configure(TMoon& moon, TMoonSize size, TMoonStyle style, const TTurn& turn) {
    moon.setMoonStyle(style);
    moon.setMoonSize(size);
    moon.setRotationAngle(turn.Angle);
    if (turn.Rotation == rot_location) {
        TLocation vienna;
        vienna.setLatitude(48.2);
        vienna.setLongitude(-16.4);
        moon.setLocation(&vienna);
    }
    moon.setRotation(turn.Rotation);
}

// A variant of the picture's colours, applied before the instants are set.
struct TVariant {
    const char* Name;
    // Apply runs once per fresh picture, after Configure and before any instant.
    std::function<void(TMoon&)> Apply;
    // The colour of the image the widget is rendered onto. Wherever the widget leaves pixels
    // unpainted, this colour ends up in the hash.
    QRgb Canvas;  // what lies under the widget when it paints
};

// Every style gets three variants; monochrome gets three more that vary MoonColor, since MoonColor
// only affects monochrome pictures. The fuchsia one turns the key lime (see MonochromeTest) and is
// painted over lime. The variants are hashed in list order.
std::vector<TVariant> Variants(TMoonStyle style) {
    std::vector<TVariant> variants{
        {"opaque", [](TMoon&) {}, 0xFF000000u},
        {"transparent", [](TMoon& m) { m.setTransparent(true); }, 0xFF008000u},
        {"white-no-marker",
         [](TMoon& m) {
             m.setColor(clWhite);
             m.setShowApollo11(false);
         },
         0xFF000000u},
    };
    if (style == msMonochrome) {
        variants.push_back({"mono-white", [](TMoon& m) { m.setMoonColor(clWhite); }, 0xFF000000u});
        variants.push_back({"mono-red-on-white",
                            [](TMoon& m) {
                                m.setMoonColor(clRed);
                                m.setColor(clWhite);
                            },
                            0xFF000000u});
        variants.push_back({"mono-fuchsia-transparent",
                            [](TMoon& m) {
                                m.setMoonColor(clFuchsia);
                                m.setTransparent(true);
                            },
                            0xFF00FF00u});
    }
    return variants;
}

void AddImage(QCryptographicHash& hash, const QImage& image) {
    // Converting to ARGB32 makes the hashed bytes independent of the image's own format. The width
    // and height go in first, so images with equal bytes but different shapes still differ.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int size[2] = {argb.width(), argb.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    for (int y = 0; y < argb.height(); ++y) {
        // Only width times 4 bytes of each scanline are hashed, so no line padding enters the
        // digest.
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(argb.constScanLine(y)), argb.width() * 4));
    }
}

// With only DrawChildren and no DrawWindowBackground, render does not fill the widget's background
// itself. The canvas fill therefore remains wherever the widget's paint code draws nothing, and an
// empty QRegion renders the whole widget.
QImage Painted(TMoon& moon, QRgb canvas) {
    QImage image(moon.size(), QImage::Format_ARGB32);
    image.fill(canvas);
    moon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The digest keeps the first 16 hex characters, 64 bits of the SHA-256 result, matching the width
// of the table's values.
std::string Digest(const QCryptographicHash& hash) { return hash.result().toHex().left(16).toStdString(); }

// Group name -> digest of the group's pictures at a device pixel ratio of 1.
const std::map<std::string, std::string>& References() {
    // The table has 126 entries: 3 sizes times 3 styles times 7 turns for painting, and the same
    // for icons. Icon keys name the requested system icon size, not MoonSize. The map is static,
    // so it is built once per test program.
    static const std::map<std::string, std::string> references{
        {"paint 64 classic none", "0ac2de27435a5179"},
        {"paint 64 classic 90", "c5c2452a1ca6f3fc"},
        {"paint 64 classic 180", "cdbcad93f546d0f9"},
        {"paint 64 classic 270", "9ae624db211b414b"},
        {"paint 64 classic angle37", "e67a7ffc28838a79"},
        {"paint 64 classic angle-123", "b6eb5dbe772f4c76"},
        {"paint 64 classic location", "8a03776c25a0a5ef"},
        {"paint 64 color none", "e30eac6e533bf06b"},
        {"paint 64 color 90", "10f4b7f6ebb70fa4"},
        {"paint 64 color 180", "c8ce215725b984d3"},
        {"paint 64 color 270", "b78271941d297b9a"},
        {"paint 64 color angle37", "8a53a45770f7d9e2"},
        {"paint 64 color angle-123", "2e0279bbdc88edd6"},
        {"paint 64 color location", "df477bbce546b9e9"},
        {"paint 64 mono none", "14d5f7db1b85f32b"},
        {"paint 64 mono 90", "676a2d77ccff0d60"},
        {"paint 64 mono 180", "f494d868018210fe"},
        {"paint 64 mono 270", "84b77b4789e29d75"},
        {"paint 64 mono angle37", "a2363ca8c951260a"},
        {"paint 64 mono angle-123", "936eb34fa841e0b0"},
        {"paint 64 mono location", "d3518b2443494641"},
        {"paint 32 classic none", "46682e1550141c42"},
        {"paint 32 classic 90", "b626350fb2deb2c9"},
        {"paint 32 classic 180", "3c919d8a16136b40"},
        {"paint 32 classic 270", "3c0d4c5cb97553b5"},
        {"paint 32 classic angle37", "e7f0014a6748311a"},
        {"paint 32 classic angle-123", "57f5e1d0fb415e72"},
        {"paint 32 classic location", "4cbf0aa58daf76bc"},
        {"paint 32 color none", "fdc87e7d40bf3598"},
        {"paint 32 color 90", "b814fc70491b9aef"},
        {"paint 32 color 180", "a58639c9f697b92e"},
        {"paint 32 color 270", "b3339118bcdcdef7"},
        {"paint 32 color angle37", "e95bb726391c9ae7"},
        {"paint 32 color angle-123", "d7340bc6238330c7"},
        {"paint 32 color location", "d9d1a230d711e294"},
        {"paint 32 mono none", "2723caba1e7202f7"},
        {"paint 32 mono 90", "3fc7f32e43c7fbd5"},
        {"paint 32 mono 180", "dfd52fff133c8253"},
        {"paint 32 mono 270", "88b481bab014ab22"},
        {"paint 32 mono angle37", "71b9c810719c32ac"},
        {"paint 32 mono angle-123", "d0f3b36b1f66fd1b"},
        {"paint 32 mono location", "dca4a4971e90b83e"},
        {"paint 16 classic none", "2f51517dbcfb5d6b"},
        {"paint 16 classic 90", "29ccc42571e44674"},
        {"paint 16 classic 180", "6084f199f69c3420"},
        {"paint 16 classic 270", "987d255e07a140ce"},
        {"paint 16 classic angle37", "248e0506c7425d77"},
        {"paint 16 classic angle-123", "d5136717dbb1aee4"},
        {"paint 16 classic location", "8688548f5929be08"},
        {"paint 16 color none", "548cec444bdafe03"},
        {"paint 16 color 90", "17a3a9d811b3cf29"},
        {"paint 16 color 180", "e507f3301c680db2"},
        {"paint 16 color 270", "e385d7197a402c36"},
        {"paint 16 color angle37", "5598cf47137b18d5"},
        {"paint 16 color angle-123", "a8cea9d91b7c0d67"},
        {"paint 16 color location", "69af2c0542594d7e"},
        {"paint 16 mono none", "8388934796791fde"},
        {"paint 16 mono 90", "5154ba524a337f23"},
        {"paint 16 mono 180", "ca1e2c4c14970da3"},
        {"paint 16 mono 270", "a02edc5e0f6efca7"},
        {"paint 16 mono angle37", "15d16e73ea6fa996"},
        {"paint 16 mono angle-123", "77f623a1d4908650"},
        {"paint 16 mono location", "31408058e872e386"},
        {"icon 16 classic none", "5f18896e0ac66379"},
        {"icon 16 classic 90", "864a78de9f5fbda4"},
        {"icon 16 classic 180", "5554bf31132fa407"},
        {"icon 16 classic 270", "0c5e6b49f756f021"},
        {"icon 16 classic angle37", "fa96a86c495107c0"},
        {"icon 16 classic angle-123", "5af960a2866cba5c"},
        {"icon 16 classic location", "aff9d1346710d7d4"},
        {"icon 16 color none", "2764999f13ebc4a7"},
        {"icon 16 color 90", "8238a8a31248f9d8"},
        {"icon 16 color 180", "e7fc719ce985ce71"},
        {"icon 16 color 270", "184d3b01450a0c5d"},
        {"icon 16 color angle37", "54b92bb604fcc4fc"},
        {"icon 16 color angle-123", "702ca71d8ed4f0f4"},
        {"icon 16 color location", "4b7ac49eff0b8cd7"},
        {"icon 16 mono none", "906359f33e3f2b7c"},
        {"icon 16 mono 90", "e60e323eb8ff4af7"},
        {"icon 16 mono 180", "c6477e7362467428"},
        {"icon 16 mono 270", "803180b9dcba3415"},
        {"icon 16 mono angle37", "ff2c29442b825ac2"},
        {"icon 16 mono angle-123", "5ef56eb7b2517314"},
        {"icon 16 mono location", "7d62f4f3f2ac9344"},
        {"icon 32 classic none", "54977bd508311fb3"},
        {"icon 32 classic 90", "4b213dd1619efc8a"},
        {"icon 32 classic 180", "8d4a053a55eff7a2"},
        {"icon 32 classic 270", "46818979c4ccf3b6"},
        {"icon 32 classic angle37", "ae84b09c8368a855"},
        {"icon 32 classic angle-123", "eade38e276ef6673"},
        {"icon 32 classic location", "1534f7316174e6c7"},
        {"icon 32 color none", "67bd24b56680299a"},
        {"icon 32 color 90", "76105f90ef3f5291"},
        {"icon 32 color 180", "e18b2fa2648b40a3"},
        {"icon 32 color 270", "55b75309c36343b7"},
        {"icon 32 color angle37", "fd1d392067988991"},
        {"icon 32 color angle-123", "a4c71fa71b6e79e6"},
        {"icon 32 color location", "56c523896b2217f7"},
        {"icon 32 mono none", "09eee85eab34f5e1"},
        {"icon 32 mono 90", "8fb06eacafc6a7f4"},
        {"icon 32 mono 180", "d00c1108de070880"},
        {"icon 32 mono 270", "e9d36689283c21f8"},
        {"icon 32 mono angle37", "ac294b71ddc6edc4"},
        {"icon 32 mono angle-123", "9fa4ba8b6ac84a3c"},
        {"icon 32 mono location", "da57d93bdc11ef0e"},
        {"icon 64 classic none", "d011555718076e1b"},
        {"icon 64 classic 90", "8aa884a4413f5430"},
        {"icon 64 classic 180", "fb16510f90c63f3d"},
        {"icon 64 classic 270", "273811dabb26435d"},
        {"icon 64 classic angle37", "d920ed7b95728688"},
        {"icon 64 classic angle-123", "4edc17955742b71b"},
        {"icon 64 classic location", "61366d1f8d413736"},
        {"icon 64 color none", "f8b347be5ebfef0f"},
        {"icon 64 color 90", "c7c294362e987c35"},
        {"icon 64 color 180", "99f44ac05c1fb731"},
        {"icon 64 color 270", "f4b326e72f033729"},
        {"icon 64 color angle37", "b0054ebd8fb8e3df"},
        {"icon 64 color angle-123", "60c97829a53aa338"},
        {"icon 64 color location", "5686480d2c4caef9"},
        {"icon 64 mono none", "472e4ea061bc1d43"},
        {"icon 64 mono 90", "a0cc25d6a20fe22e"},
        {"icon 64 mono 180", "fbb4ecebedad9c7a"},
        {"icon 64 mono 270", "cde5b73808757fd4"},
        {"icon 64 mono angle37", "2308ebc939529830"},
        {"icon 64 mono angle-123", "14cd5104d671f760"},
        {"icon 64 mono location", "cca614f752dfb801"},
    };
    return references;
}

class ReferencePictures : public ::testing::Test {
protected:
    // A group missing from the table fails and prints a line already in the table's format, so a
    // new group cannot pass silently.
    void Check(const std::string& group, const std::string& digest) {
        const auto it = References().find(group);
        if (it == References().end()) {
            ADD_FAILURE() << "no reference for {\"" << group << "\", \"" << digest << "\"},";
            return;
        }
        EXPECT_EQ(digest, it->second) << group;
    }
};

// The digest of one group: for each variant of `style` a picture set up by
// `configure`, and at each instant the images `add` takes from it.
std::string GroupDigest(TMoonStyle style, const std::function<void(TMoon&)>& configure,
                        const std::function<void(QCryptographicHash&, TMoon&, const TVariant&)>& add) {
    // One hash covers the whole group, every variant and instant in sequence. Each variant gets a
    // fresh TMoon, so one variant's colours cannot carry over into the next.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const TVariant& variant : Variants(style)) {
        TMoon moon;
        configure(moon);
        variant.Apply(moon);
        for (const TDateTime at : Instants()) {
            // The effect table shows that setDate rebuilds even for an unchanged value, so each
            // instant is hashed from a newly built picture.
            moon.setDate(at);
            add(hash, moon, variant);
        }
    }
    return Digest(hash);
}

// There are 63 groups. Classic and colour groups each hash 3 variants times 12 instants, 36
// images; monochrome groups hash 6 variants, 72 images.
TEST_F(ReferencePictures, PaintedWidgetAtRatioOne) {
    for (const TMoonSize size : {ms64, ms32, ms16}) {
        for (const TMoonStyle style : {msClassic, msColor, msMonochrome}) {
            for (const TTurn& turn : Turns) {
                const std::string digest = GroupDigest(
                    style, [&](TMoon& moon) { Configure(moon, size, style, turn); },
                    [](QCryptographicHash& hash, TMoon& moon, const TVariant& variant) {
                        AddImage(hash, Painted(moon, variant.Canvas));
                    });
                Check(std::string("paint ") + SizeNames[size] + " " + StyleNames[style] + " " + turn.Name, digest);
            }
        }
    }
}

TEST_F(ReferencePictures, IconAtRatioOne) {
    for (const int systemSize : {16, 32, 64}) {
        for (const TMoonStyle style : {msClassic, msColor, msMonochrome}) {
            for (const TTurn& turn : Turns) {
                const std::string digest = GroupDigest(
                    style,
                    [&](TMoon& moon) {
                        // The picture is pinned to ms64, and the icon size comes from the injected
                        // source. The icon is therefore derived from the large picture for each
                        // requested system size.
                        Configure(moon, ms64, style, turn);
                        moon.SetIconSizeSource([systemSize] { return TIconSize{systemSize, systemSize}; });
                    },
                    [](QCryptographicHash& hash, TMoon& moon, const TVariant&) {
                        // Each instant adds three images, the combined image, the colour image and
                        // the mask, in that order. The variant's canvas plays no part here.
                        const TIcon& icon = moon.CreateMoonIcon();
                        AddImage(hash, icon.ToImage());
                        AddImage(hash, icon.ColorImage());
                        AddImage(hash, icon.Mask());
                    });
                Check("icon " + std::to_string(systemSize) + " " + StyleNames[style] + " " + turn.Name, digest);
            }
        }
    }
}

}  // namespace
}  // namespace kelvaron::test
