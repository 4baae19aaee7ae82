// The picture's properties: construction, which assignments rebuild or only
// repaint, the stored Date, the location object, and a form load.
#include <QMetaProperty>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "astro/sun_moon.h"
#include "base/errors.h"
#include "base/rounding.h"
#include "moon_test_support.h"
#include "platform/platform.h"
#include "theories/moon_aux.h"
#include "ui_moon_form.h"

namespace kelvaron::test {

// A persistent object of another kind, which a location must refuse.
class OtherPersistent : public TPersistent {
    Q_OBJECT
};

namespace {

// The constructor reads the clock itself, so the default Date can only be bounded: it must fall
// between the two reads taken around construction. The phase is then checked against
// MoonPhaseAngle of that same stored Date, folded into 0..360 by Normalize360, which keeps the
// check independent of when the test runs.
TEST(ConstructionTest, DefaultsAndTwoBuilds) {
    const TDateTime before = CurrentLocalTime();
    TMoon moon;
    const TDateTime after = CurrentLocalTime();

    // MoonSize ms64 is expected to fix size, minimum and maximum at 64 by 64, so the control
    // cannot be stretched away from its picture.
    EXPECT_EQ(moon.MoonSize(), ms64);
    EXPECT_EQ(moon.size(), QSize(64, 64));
    EXPECT_EQ(moon.minimumSize(), QSize(64, 64));
    EXPECT_EQ(moon.maximumSize(), QSize(64, 64));
    EXPECT_EQ(moon.Rotation(), rot_none);
    EXPECT_TRUE(moon.ShowApollo11());
    EXPECT_EQ(moon.MoonStyle(), msClassic);
    EXPECT_FALSE(moon.Transparent());
    EXPECT_EQ(moon.Color(), clBlack);
    EXPECT_EQ(moon.MoonColor(), clBlack);
    EXPECT_EQ(moon.RotationAngle(), 0);
    EXPECT_EQ(moon.Location()->Latitude(), 0.0);
    EXPECT_EQ(moon.Location()->Longitude(), 0.0);
    EXPECT_TRUE(moon.Location()->Name().isEmpty());
    EXPECT_GE(moon.Date(), before);
    EXPECT_LE(moon.Date(), after);
    // The constructor goes through the Date setter (it counts as a rebuild below), yet the date is
    // not marked as stored; only an explicit setDate stores it, as DateIsStoredOnlyOnceAssigned
    // shows.
    EXPECT_FALSE(moon.DateStored());
    EXPECT_EQ(moon.PhaseAngle(), Normalize360(MoonPhaseAngle(moon.Date())));
    // Once through the Date setter, once through MoonSize pinning the size.
    EXPECT_EQ(moon.RebuildCount(), 2);
    EXPECT_EQ(moon.PictureBitmap().size(), QSize(64, 64));
}

// Starting at propertyOffset skips everything inherited from QWidget and its bases, so only the
// properties TMoon declares are listed. The lists are compared in order, so reordering the
// declarations fails this test.
TEST(ConstructionTest, PublishesTheTenPropertiesInFormOrder) {
    TMoon moon;
    const QMetaObject* meta = moon.metaObject();
    QStringList names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    EXPECT_EQ(names, (QStringList{"MoonSize", "Date", "Rotation", "ShowApollo11", "MoonStyle", "Transparent",
                                  "Color", "MoonColor", "RotationAngle", "Location"}));
}

// Prepare, when not null, puts the picture into a starting state before counting begins. Rebuilds
// is the number of picture rebuilds the assignment must cause, and RepaintsOnly the repaint
// requests it must cause beyond the one each rebuild already asks for.
struct TEffectCase {
    const char* Name;
    std::function<void(TMoon&)> Prepare;
    std::function<void(TMoon&)> Assign;
    int Rebuilds;
    int RepaintsOnly;
};

// Lets gtest print a failing row by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const TEffectCase& c) { return out << c.Name; }

class EffectTest : public ::testing::TestWithParam<TEffectCase> {};

TEST_P(EffectTest, RebuildsAndRepaintsAsTabulated) {
    const TEffectCase& c = GetParam();
    TMoon moon;
    if (c.Prepare) c.Prepare(moon);
    // The counters are read after Prepare, so only the assignment is measured. For
    // MoonColorInMonochrome, switching to monochrome already rebuilt once; the delta still shows
    // exactly 1 rebuild and 1 repaint for the colour change.
    const int rebuilds = moon.RebuildCount();
    const int repaints = moon.RepaintRequestCount();
    c.Assign(moon);
    EXPECT_EQ(moon.RebuildCount() - rebuilds, c.Rebuilds);
    // Every rebuild ends by asking for one repaint.
    EXPECT_EQ(moon.RepaintRequestCount() - repaints, c.Rebuilds + c.RepaintsOnly);
}

// Starting states shared by several rows of the table below.
const auto Monochrome = [](TMoon& m) { m.setMoonStyle(msMonochrome); };
const auto Translucent = [](TMoon& m) { m.setTransparent(true); };

// Date rebuilds even when given its current value. Most other properties skip an unchanged value.
// MoonColor rebuilds only in monochrome. Transparent and Color only repaint, and Color not even
// that while transparent. RotationAngle rebuilds even when Rotation is not rot_angle. A Location
// name change does nothing, while any latitude or longitude assignment rebuilds.
INSTANTIATE_TEST_SUITE_P(
    Table, EffectTest,
    ::testing::Values(
        TEffectCase{"DateSameValue", nullptr, [](TMoon& m) { m.setDate(m.Date()); }, 1, 0},
        TEffectCase{"DateNewValue", nullptr, [](TMoon& m) { m.setDate(AfterLanding()); }, 1, 0},
        TEffectCase{"RotationSame", nullptr, [](TMoon& m) { m.setRotation(rot_none); }, 0, 0},
        TEffectCase{"RotationChanged", nullptr, [](TMoon& m) { m.setRotation(rot_90); }, 1, 0},
        TEffectCase{"ShowApollo11Same", nullptr, [](TMoon& m) { m.setShowApollo11(true); }, 0, 0},
        TEffectCase{"ShowApollo11Changed", nullptr, [](TMoon& m) { m.setShowApollo11(false); }, 1, 0},
        TEffectCase{"MoonStyleSame", nullptr, [](TMoon& m) { m.setMoonStyle(msClassic); }, 0, 0},
        TEffectCase{"MoonStyleChanged", nullptr, [](TMoon& m) { m.setMoonStyle(msColor); }, 1, 0},
        TEffectCase{"RotationAngleSame", nullptr, [](TMoon& m) { m.setRotationAngle(0); }, 0, 0},
        TEffectCase{"RotationAngleChangedWithoutRotAngle", nullptr, [](TMoon& m) { m.setRotationAngle(30); }, 1, 0},
        TEffectCase{"MoonColorInClassic", nullptr, [](TMoon& m) { m.setMoonColor(clRed); }, 0, 0},
        TEffectCase{"MoonColorInColor", [](TMoon& m) { m.setMoonStyle(msColor); },
                    [](TMoon& m) { m.setMoonColor(clRed); }, 0, 0},
        TEffectCase{"MoonColorInMonochrome", Monochrome, [](TMoon& m) { m.setMoonColor(clRed); }, 1, 0},
        TEffectCase{"MoonColorSameInMonochrome", Monochrome, [](TMoon& m) { m.setMoonColor(clBlack); }, 0, 0},
        TEffectCase{"MoonSizeSame", nullptr, [](TMoon& m) { m.setMoonSize(ms64); }, 0, 0},
        TEffectCase{"MoonSizeChanged", nullptr, [](TMoon& m) { m.setMoonSize(ms16); }, 1, 0},
        TEffectCase{"MoonSizeSameAfterWidthChanged",
                    [](TMoon& m) {
                        // The maximum width is raised first so that resize can really widen the
                        // control to 100. With the size off the picture's, reassigning the same
                        // MoonSize is expected to rebuild once, unlike MoonSizeSame.
                        m.setMaximumWidth(200);
                        m.resize(100, 64);
                    },
                    [](TMoon& m) { m.setMoonSize(ms64); }, 1, 0},
        TEffectCase{"LocationEqual", nullptr,
                    [](TMoon& m) {
                        // A fresh TLocation equals the default one, yet assigning it still
                        // rebuilds once. This matches Assign notifying exactly once whatever the
                        // values (see LocationTest).
                        TLocation same;
                        m.setLocation(&same);
                    },
                    1, 0},
        TEffectCase{"LocationLatitude", nullptr, [](TMoon& m) { m.Location()->setLatitude(0.0); }, 1, 0},
        TEffectCase{"LocationLongitude", nullptr, [](TMoon& m) { m.Location()->setLongitude(12.0); }, 1, 0},
        TEffectCase{"LocationName", nullptr, [](TMoon& m) { m.Location()->setName("Here"); }, 0, 0},
        TEffectCase{"Loaded", nullptr, [](TMoon& m) { m.Loaded(); }, 1, 0},
        TEffectCase{"TransparentSame", nullptr, [](TMoon& m) { m.setTransparent(false); }, 0, 0},
        TEffectCase{"TransparentChanged", nullptr, [](TMoon& m) { m.setTransparent(true); }, 0, 1},
        TEffectCase{"ColorSame", nullptr, [](TMoon& m) { m.setColor(clBlack); }, 0, 0},
        TEffectCase{"ColorChanged", nullptr, [](TMoon& m) { m.setColor(clRed); }, 0, 1},
        TEffectCase{"ColorChangedWhileTransparent", Translucent, [](TMoon& m) { m.setColor(clRed); }, 0, 0}),
    [](const ::testing::TestParamInfo<TEffectCase>& p) { return std::string(p.param.Name); });

TEST(PropertyTest, MoonSizePinsTheControlToThePicture) {
    TMoon moon;
    moon.setMoonSize(ms16);
    EXPECT_EQ(moon.size(), QSize(16, 16));
    EXPECT_EQ(moon.minimumSize(), QSize(16, 16));
    EXPECT_EQ(moon.maximumSize(), QSize(16, 16));
    EXPECT_EQ(moon.PictureBitmap().size(), QSize(16, 16));

    // Both width limits are loosened and the control widened to 40. Reassigning the same ms16 must
    // still pull it back to 16 by 16. This is the path the MoonSizeSameAfterWidthChanged row
    // counts as a rebuild.
    moon.setMaximumWidth(200);
    moon.setMinimumWidth(0);
    moon.resize(40, 16);
    moon.setMoonSize(ms16);
    EXPECT_EQ(moon.size(), QSize(16, 16));
}

// RotationAngle is kept but only used under rot_angle. The table still counts a rebuild for it,
// but that rebuild must yield an identical bitmap. Only switching Rotation makes the 45 degrees
// show.
TEST(PropertyTest, RotationAngleOutsideRotAngleLeavesThePictureAlone) {
    TMoon moon;
    const QImage before = moon.PictureBitmap();
    moon.setRotationAngle(45);
    EXPECT_EQ(moon.PictureBitmap(), before);
    moon.setRotation(rot_angle);
    EXPECT_NE(moon.PictureBitmap(), before);
}

TEST(PropertyTest, UnknownEnumerationValuesAreRefused) {
    TMoon moon;
    // Each value is one past the last enumerator: 3 for size and style, 6 for rotation. The
    // setters must throw before changing anything, so the defaults checked below survive.
    EXPECT_THROW(moon.setMoonSize(static_cast<TMoonSize>(3)), EConvertError);
    EXPECT_THROW(moon.setMoonStyle(static_cast<TMoonStyle>(3)), EConvertError);
    EXPECT_THROW(moon.setRotation(static_cast<TRotate>(6)), EConvertError);
    EXPECT_EQ(moon.MoonSize(), ms64);
    EXPECT_EQ(moon.MoonStyle(), msClassic);
    EXPECT_EQ(moon.Rotation(), rot_none);
}

// PropertyStored("Date") follows DateStored: false after construction and true after an explicit
// setDate. MoonSize reports stored even at its default.
TEST(PropertyTest, DateIsStoredOnlyOnceAssigned) {
    TMoon moon;
    EXPECT_FALSE(moon.PropertyStored("Date"));
    EXPECT_TRUE(moon.PropertyStored("MoonSize"));
    moon.setDate(AfterLanding());
    EXPECT_TRUE(moon.DateStored());
    EXPECT_TRUE(moon.PropertyStored("Date"));
    EXPECT_EQ(moon.Date(), AfterLanding());
    EXPECT_EQ(moon.PhaseAngle(), Normalize360(MoonPhaseAngle(AfterLanding())));
}

// Fixed rotations map to 0, 90, 180 and 270. rot_angle returns RotationAngle as given, so -45
// stays negative rather than being folded into 0..359.
TEST(PropertyTest, EffectiveRotationFollowsRotation) {
    TMoon moon;
    moon.setDate(AfterLanding());
    moon.setRotationAngle(-45);
    moon.Location()->setLatitude(52.5);
    moon.Location()->setLongitude(-13.4);
    const struct {
        TRotate Rotation;
        int Angle;
    } cases[] = {{rot_none, 0}, {rot_90, 90}, {rot_180, 180}, {rot_270, 270}, {rot_angle, -45}};
    for (const auto& c : cases) {
        moon.setRotation(c.Rotation);
        EXPECT_EQ(moon.EffectiveRotation(), c.Angle) << c.Rotation;
    }
    moon.setRotation(rot_location);
    const double tilt = MoonTiltAtLocation(AfterLanding(), 52.5, -13.4);
    // The tilt is rounded half to even and then converted to int. For example, a tilt of 12.5
    // gives 12 and 13.5 gives 14.
    EXPECT_EQ(moon.EffectiveRotation(), static_cast<int>(RoundHalfEven(tilt)));
    // The tilt is computed afresh: a new place turns the picture differently.
    moon.Location()->setLatitude(-33.9);
    EXPECT_EQ(moon.EffectiveRotation(),
              static_cast<int>(RoundHalfEven(MoonTiltAtLocation(AfterLanding(), -33.9, -13.4))));
}

// A latitude that is not a number gives an effective rotation of 0 rather than a NaN turned into
// an int.
TEST(PropertyTest, LocationWithoutANumberLeavesThePictureUnturned) {
    TMoon moon;
    moon.setRotation(rot_location);
    moon.Location()->setLatitude(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(moon.EffectiveRotation(), 0);
}

TEST(PropertyTest, PropertiesCanBeSetThroughTheMetaObject) {
    TMoon moon;
    TLocation place;
    place.setLatitude(10.0);
    // setProperty returns true only when the meta-object found a writable property and accepted
    // the variant. Color goes in as a plain int, and MoonSize and Location as their registered
    // types.
    EXPECT_TRUE(moon.setProperty("MoonSize", QVariant::fromValue(ms32)));
    EXPECT_TRUE(moon.setProperty("Color", QVariant(static_cast<int>(clRed))));
    EXPECT_TRUE(moon.setProperty("Location", QVariant::fromValue(&place)));
    EXPECT_EQ(moon.MoonSize(), ms32);
    EXPECT_EQ(moon.Color(), clRed);
    EXPECT_EQ(moon.Location()->Latitude(), 10.0);
    // The location's values are copied into the picture's own object; the pointer passed in is not
    // adopted.
    EXPECT_NE(moon.Location(), &place);
}

// Assign copies latitude, longitude and name. It fires OnChange once for the whole copy, not once
// per field, and passes the target itself.
TEST(LocationTest, AssignCopiesAllFieldsAndNotifiesOnce) {
    TLocation source;
    source.setLatitude(48.1);
    source.setLongitude(-11.6);
    source.setName("Munich");
    TLocation target;
    int notified = 0;
    target.OnChange = [&](TLocation& changed) {
        EXPECT_EQ(&changed, &target);
        ++notified;
    };
    target.Assign(&source);
    EXPECT_EQ(target.Latitude(), 48.1);
    EXPECT_EQ(target.Longitude(), -11.6);
    EXPECT_EQ(target.Name(), "Munich");
    EXPECT_EQ(notified, 1);

    // Latitude and longitude setters notify on every call, even with an unchanged value, while
    // setName never does. This gives 1 + 2 = 3, and it explains the LocationLatitude and
    // LocationName rows of the effect table.
    target.setLatitude(48.1);  // even the same value notifies
    target.setLongitude(1.0);
    target.setName("Elsewhere");  // a name does not
    EXPECT_EQ(notified, 3);
}

// Two sources are refused: a TPersistent of another class, whose name appears in the message, and
// a null pointer, reported as "nil". Both must leave every field and the notification count
// untouched.
TEST(LocationTest, AssignFromAnythingElseIsRefusedAndChangesNothing) {
    TLocation target;
    target.setLatitude(5.0);
    target.setName("Kept");
    int notified = 0;
    target.OnChange = [&](TLocation&) { ++notified; };
    OtherPersistent other;
    const struct {
        const TPersistent* Source;
        const char* Message;
    } cases[] = {{&other, "Cannot assign a OtherPersistent to a TLocation"},
                 {nullptr, "Cannot assign a nil to a TLocation"}};
    for (const auto& c : cases) {
        try {
            target.Assign(c.Source);
            ADD_FAILURE() << "no error for " << c.Message;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    EXPECT_EQ(target.Latitude(), 5.0);
    EXPECT_EQ(target.Name(), "Kept");
    EXPECT_EQ(notified, 0);

    TMoon moon;
    const int rebuilds = moon.RebuildCount();
    // The same refusal through the picture's setter must throw before any rebuild happens.
    EXPECT_THROW(moon.setLocation(nullptr), EConvertError);
    EXPECT_EQ(moon.RebuildCount(), rebuilds);
}

// The form's setup order matters. MoonColor is assigned after MoonStyle has become monochrome, so
// it counts as a rebuild. Transparent only repaints, and RotationAngle is set to its current
// value, so neither counts. Loaded then adds exactly one more rebuild.
TEST(FormLoadTest, EachChangingPropertyRebuildsThenLoadedOnceMore) {
    QWidget form;
    Ui::MoonForm ui;
    ui.setupUi(&form);
    TMoon& moon = *ui.Moon1;
    EXPECT_EQ(moon.MoonSize(), ms32);
    EXPECT_EQ(moon.Rotation(), rot_180);
    EXPECT_FALSE(moon.ShowApollo11());
    EXPECT_EQ(moon.MoonStyle(), msMonochrome);
    EXPECT_TRUE(moon.Transparent());
    EXPECT_EQ(moon.MoonColor(), clRed);
    EXPECT_EQ(moon.size(), QSize(32, 32));
    EXPECT_FALSE(moon.DateStored());
    // Two from construction; the form changes MoonSize, Rotation,
    // ShowApollo11, MoonStyle and then MoonColor (now monochrome), and sets
    // RotationAngle to its current value.
    EXPECT_EQ(moon.RebuildCount(), 2 + 5);
    moon.Loaded();
    EXPECT_EQ(moon.RebuildCount(), 2 + 5 + 1);
}

}  // namespace
}  // namespace kelvaron::test

#include "properties_test.moc"
