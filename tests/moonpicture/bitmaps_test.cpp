// The built-in Moon pictures: file formats, palettes, the shared disc and
// where the maria lie, checked on the resources as the library loads them.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvaron {
namespace {

// The 16-colour standard palette in index order, RGB.
constexpr std::uint32_t kStandard16[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
    0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// kGrey, kSilver and kWhite equal standard palette entries 7, 8 and 15.
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kSilver = 0xC0C0C0;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Entries 11 to 13 of the colour pictures, darkest first.
constexpr std::uint32_t kBluish[3] = {0x8C9CAD, 0xBDCEDE, 0xDEEFFF};

enum class Style { Classic, Color, Mono };

// size is both width and height; colorsUsed is the palette length written in the header.
struct Picture {
  const char* name;
  Style style;
  int size;
  int bitsPerPixel;
  int colorsUsed;
};

// Three styles at three sizes; each style has one depth and palette length at every size.
constexpr Picture kPictures[] = {
    {"MOON_LARGE", Style::Classic, 64, 4, 16},
    {"MOON_SMALL", Style::Classic, 32, 4, 16},
    {"MOON_TINY", Style::Classic, 16, 4, 16},
    {"MOON_COLOR_LARGE", Style::Color, 64, 8, 256},
    {"MOON_COLOR_SMALL", Style::Color, 32, 8, 256},
    {"MOON_COLOR_TINY", Style::Color, 16, 8, 256},
    {"MOON_BW_LARGE", Style::Mono, 64, 1, 2},
    {"MOON_BW_SMALL", Style::Mono, 32, 1, 2},
    {"MOON_BW_TINY", Style::Mono, 16, 1, 2},
};

// One picture size: its three resources, the pixel box its disc must cover,
// and the disc centre and radius the widget draws the phase and marker with.
struct SizeCase {
  // left, right, top and bottom are inclusive pixel bounds.
  int size;
  const char* classic;
  const char* color;
  const char* mono;
  int left, right, top, bottom;
  int centerX, centerY, radius;
};

// For 64 pixels the disc spans columns 5 to 58 (54 pixels) and rows 2 to 54 (53 pixels).
constexpr SizeCase kSizes[] = {
    {64, "MOON_LARGE", "MOON_COLOR_LARGE", "MOON_BW_LARGE", 5, 58, 2, 54, 31, 28, 28},
    {32, "MOON_SMALL", "MOON_COLOR_SMALL", "MOON_BW_SMALL", 2, 29, 1, 27, 15, 14, 14},
    {16, "MOON_TINY", "MOON_COLOR_TINY", "MOON_BW_TINY", 1, 14, 1, 14, 7, 7, 7},
};

// Gives readable parameter names in failure messages.
void PrintTo(const Picture& p, std::ostream* os) { *os << p.name; }
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size << " pixels"; }

QString ResourcePath(const char* name) { return QStringLiteral(":/") + QString::fromLatin1(name); }

// An unreadable resource gives an empty array, which the size assertions of the callers then
// reject.
QByteArray ReadResource(const char* name) {
  QFile file(ResourcePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Little-endian 16-bit read; each byte goes through uint8_t first so a byte above 0x7F is not
// sign-extended. Bytes 0x36, 0x00 give 54.
std::uint32_t U16(const QByteArray& b, int at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}

// Little-endian 32-bit read: low half first.
std::uint32_t U32(const QByteArray& b, int at) { return U16(b, at) | U16(b, at + 2) << 16; }

// Reinterprets the bits as signed, so a negative height in the file would show as negative here.
std::int32_t I32(const QByteArray& b, int at) { return static_cast<std::int32_t>(U32(b, at)); }

// A palette entry is stored blue, green, red, reserved.
std::uint32_t PaletteRgb(const QByteArray& b, int entryOffset) {
  // Yields 0xRRGGBB: the stored blue byte goes to the low bits, red to bits 16 to 23, matching
  // kStandard16; the reserved byte is ignored.
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[entryOffset])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[entryOffset + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[entryOffset + 2])) << 16;
}

// Drops alpha so colours compare as plain RGB.
std::uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

QImage LoadImage(const char* name) { return QImage(ResourcePath(name)); }

// Six zero-padded hex digits, e.g. 0x80 gives "000080", so a failing comparison prints both
// colours readably.
std::string Hex(std::uint32_t rgb) { return QString::number(rgb, 16).rightJustified(6, u'0').toStdString(); }

class BitmapFileTest : public testing::TestWithParam<Picture> {};

// Offsets are those of the 14-byte file header followed by the 40-byte BITMAPINFOHEADER.
TEST_P(BitmapFileTest, HeaderIsUncompressedBottomUpWithTheRightDepth) {
  const Picture& p = GetParam();
  const QByteArray b = ReadResource(p.name);
  ASSERT_GE(b.size(), 54) << p.name;
  EXPECT_EQ(b.left(2), QByteArray("BM"));
  EXPECT_EQ(U32(b, 2), static_cast<std::uint32_t>(b.size())) << "file size field";
  EXPECT_EQ(U32(b, 14), 40u) << "BITMAPINFOHEADER size";
  EXPECT_EQ(I32(b, 18), p.size) << "width";
  EXPECT_EQ(I32(b, 22), p.size) << "height, positive for bottom-up rows";
  EXPECT_EQ(U16(b, 26), 1u) << "planes";
  EXPECT_EQ(static_cast<int>(U16(b, 28)), p.bitsPerPixel);
  EXPECT_EQ(U32(b, 30), 0u) << "BI_RGB";
  EXPECT_EQ(static_cast<int>(U32(b, 46)), p.colorsUsed) << "biClrUsed";

  // Each row is padded to whole 32-bit words: 16 pixels at 1 bit take (16 + 31) / 32 * 4 = 4
  // bytes, 64 pixels at 4 bits take 32.
  const int stride = (p.size * p.bitsPerPixel + 31) / 32 * 4;
  // Headers plus 4 bytes per palette entry: 118 for 16 colours, 1078 for 256, 62 for 2.
  const std::uint32_t pixelOffset = 14 + 40 + 4 * static_cast<std::uint32_t>(p.colorsUsed);
  EXPECT_EQ(U32(b, 10), pixelOffset) << "pixels follow the palette";
  // The file must end right after the last row, e.g. MOON_LARGE at 118 + 32 * 64 = 2166 bytes.
  EXPECT_EQ(static_cast<qsizetype>(pixelOffset) + stride * p.size, b.size()) << "rows padded to 4 bytes";
}

TEST_P(BitmapFileTest, PaletteHoldsTheRequiredEntries) {
  const Picture& p = GetParam();
  const QByteArray b = ReadResource(p.name);
  // The whole palette must lie inside the file before any entry is read.
  ASSERT_GE(b.size(), 54 + 4 * p.colorsUsed) << p.name;
  auto entry = [&](int i) { return PaletteRgb(b, 54 + 4 * i); };
  for (int i = 0; i < p.colorsUsed; ++i) EXPECT_EQ(static_cast<std::uint8_t>(b[54 + 4 * i + 3]), 0) << "reserved byte of entry " << i;
  switch (p.style) {
    case Style::Classic:
      for (int i = 0; i < 16; ++i) EXPECT_EQ(Hex(entry(i)), Hex(kStandard16[i])) << "entry " << i;
      break;
    case Style::Color:
      EXPECT_EQ(Hex(entry(0)), Hex(0x000000));
      // Colour pictures are only checked at entry 0 and entries 11 to 13; the other entries may
      // hold anything.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(Hex(entry(11 + i)), Hex(kBluish[i])) << "entry " << 11 + i;
      break;
    case Style::Mono:
      EXPECT_EQ(Hex(entry(0)), Hex(0x000000));
      EXPECT_EQ(Hex(entry(1)), Hex(0xFFFFFF));
      break;
  }
}

TEST_P(BitmapFileTest, PixelsUseOnlyTheStyleColours) {
  const Picture& p = GetParam();
  const QImage image = LoadImage(p.name);
  ASSERT_FALSE(image.isNull()) << p.name;
  ASSERT_EQ(image.width(), p.size);
  ASSERT_EQ(image.height(), p.size);
  std::set<int> allowedIndices;
  std::set<std::uint32_t> allowedColours;
  switch (p.style) {
    case Style::Classic:
      allowedIndices = {0, 7, 8, 15};
      allowedColours = {0x000000, kGrey, kSilver, kWhite};
      break;
    case Style::Color:
      allowedIndices = {0, 11, 12, 13};
      allowedColours = {0x000000, kBluish[0], kBluish[1], kBluish[2]};
      break;
    case Style::Mono:
      allowedIndices = {0, 1};
      allowedColours = {0x000000, 0xFFFFFF};
      break;
  }
  // pixelIndex is only checked if Qt keeps the paletted format, so the load must not have
  // converted the image to RGB.
  ASSERT_TRUE(image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
              image.format() == QImage::Format_MonoLSB)
      << "palette indices kept on loading";
  for (int y = 0; y < p.size; ++y)
    for (int x = 0; x < p.size; ++x) {
      // Both the palette index and the colour it shows are checked, so a recoloured palette entry
      // would also fail.
      EXPECT_TRUE(allowedIndices.contains(image.pixelIndex(x, y))) << p.name << " index at " << x << "," << y;
      EXPECT_TRUE(allowedColours.contains(Rgb(image, x, y))) << p.name << " colour at " << x << "," << y;
    }
}

// Each instance is named after its resource, e.g. MOON_TINY.
INSTANTIATE_TEST_SUITE_P(AllNine, BitmapFileTest, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture>& param) { return std::string(param.param.name); });

// The disc of one size, as the monochrome picture defines it.
std::vector<std::vector<bool>> DiscOf(const QImage& mono) {
  // Indexed [y][x]; a pixel belongs to the disc when it is pure black in the monochrome picture.
  std::vector<std::vector<bool>> disc(mono.height(), std::vector<bool>(mono.width()));
  for (int y = 0; y < mono.height(); ++y)
    for (int x = 0; x < mono.width(); ++x) disc[y][x] = Rgb(mono, x, y) == 0x000000;
  return disc;
}

class DiscTest : public testing::TestWithParam<SizeCase> {
 protected:
  // A failed ASSERT here ends the test before its body runs, so the bodies can index disc_ freely.
  void SetUp() override {
    const SizeCase& c = GetParam();
    classic_ = LoadImage(c.classic);
    color_ = LoadImage(c.color);
    mono_ = LoadImage(c.mono);
    ASSERT_FALSE(classic_.isNull() || color_.isNull() || mono_.isNull());
    ASSERT_EQ(mono_.size(), QSize(c.size, c.size));
    disc_ = DiscOf(mono_);
  }

  // Dark class: grey in the classic picture, the darkest bluish grey in the
  // colour picture.
  bool IsMare(int x, int y) const { return Rgb(classic_, x, y) == kGrey && Rgb(color_, x, y) == kBluish[0]; }

  // The three pictures of one size and the disc taken from the monochrome one.
  QImage classic_, color_, mono_;
  std::vector<std::vector<bool>> disc_;
};

TEST_P(DiscTest, DiscCoversExactlyItsBox) {
  const SizeCase& c = GetParam();
  // Sentinels that any disc pixel replaces; an empty disc leaves them and fails every comparison.
  int left = c.size, right = -1, top = c.size, bottom = -1;
  for (int y = 0; y < c.size; ++y)
    for (int x = 0; x < c.size; ++x)
      if (disc_[y][x]) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(right, c.right);
  EXPECT_EQ(top, c.top);
  EXPECT_EQ(bottom, c.bottom);
}

TEST_P(DiscTest, DiscIsSolidAndConvexAlongRowsAndColumns) {
  const SizeCase& c = GetParam();
  auto countRuns = [](const std::vector<bool>& line) {
    int runs = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
      if (line[i] && (i == 0 || !line[i - 1])) ++runs;
    return runs;
  };
  // Only lines inside the box are checked; lines outside it are empty by the box test.
  for (int y = c.top; y <= c.bottom; ++y) EXPECT_EQ(countRuns(disc_[y]), 1) << "row " << y;
  for (int x = c.left; x <= c.right; ++x) {
    std::vector<bool> column(c.size);
    for (int y = 0; y < c.size; ++y) column[y] = disc_[y][x];
    EXPECT_EQ(countRuns(column), 1) << "column " << x;
  }
  // The drawing centre must lie on the disc.
  EXPECT_TRUE(disc_[c.centerY][c.centerX]);
}

TEST_P(DiscTest, MonochromeBorderIsWhite) {
  const SizeCase& c = GetParam();
  for (int i = 0; i < c.size; ++i) {
    EXPECT_EQ(Hex(Rgb(mono_, i, 0)), Hex(0xFFFFFF)) << "top " << i;
    EXPECT_EQ(Hex(Rgb(mono_, i, c.size - 1)), Hex(0xFFFFFF)) << "bottom " << i;
    EXPECT_EQ(Hex(Rgb(mono_, 0, i)), Hex(0xFFFFFF)) << "left " << i;
    EXPECT_EQ(Hex(Rgb(mono_, c.size - 1, i)), Hex(0xFFFFFF)) << "right " << i;
  }
}

// The classic and colour pictures use black only outside the disc, so all three styles cover the
// same pixels.
TEST_P(DiscTest, ClassicAndColourShareTheMonochromeDisc) {
  const SizeCase& c = GetParam();
  for (int y = 0; y < c.size; ++y)
    for (int x = 0; x < c.size; ++x) {
      // Inside the disc nothing is pure black; outside everything is.
      EXPECT_EQ(Rgb(classic_, x, y) != 0x000000, disc_[y][x]) << c.classic << " at " << x << "," << y;
      EXPECT_EQ(Rgb(color_, x, y) != 0x000000, disc_[y][x]) << c.color << " at " << x << "," << y;
    }
}

TEST_P(DiscTest, ClassicAndColourDrawTheSameBrightnessClasses) {
  const SizeCase& c = GetParam();
  // Position in the brightness list, 0 being darkest, or -1 for a colour not in it.
  auto classOf = [](std::uint32_t rgb, const std::uint32_t (&levels)[3]) {
    for (int i = 0; i < 3; ++i)
      if (rgb == levels[i]) return i;
    return -1;
  };
  const std::uint32_t classicLevels[3] = {kGrey, kSilver, kWhite};
  for (int y = 0; y < c.size; ++y)
    for (int x = 0; x < c.size; ++x)
      if (disc_[y][x]) {
        // Classic grey must pair with the darkest bluish grey, silver with the middle one and
        // white with the lightest.
        EXPECT_EQ(classOf(Rgb(classic_, x, y), classicLevels), classOf(Rgb(color_, x, y), kBluish))
            << "at " << x << "," << y;
      }
}

// Pixel (0, size - 1), the first one stored in a bottom-up file, lies outside the disc and must be
// black in both pictures.
TEST_P(DiscTest, BottomLeftPixelIsBlack) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(Rgb(classic_, 0, c.size - 1), 0x000000u);
  EXPECT_EQ(Rgb(color_, 0, c.size - 1), 0x000000u);
}

// The widget marks the Apollo 11 site R sin(23 deg 25') right of the disc
// centre on the centre's row; that pixel has to lie on Mare Tranquillitatis.
TEST_P(DiscTest, LandingSiteMarkerFallsOnAMare) {
  const SizeCase& c = GetParam();
  // 23 degrees 25 minutes in radians. At 64 pixels x = 31 + 28 * 0.3974 = 42.13, rounded to 42, on
  // row 28; at 16 pixels 7 + 7 * 0.3974 = 9.78 gives column 10.
  const double lambda = 23.416666666666668 * std::numbers::pi / 180.0;
  const int x = static_cast<int>(std::nearbyint(c.centerX + c.radius * std::sin(lambda)));
  const int y = c.centerY;
  EXPECT_TRUE(IsMare(x, y)) << "marker pixel " << x << "," << y << " is " << Hex(Rgb(classic_, x, y));
}

// Published selenographic centres of features that every size large enough
// to show them must draw in the right brightness class: the near side seen
// with north up and east (Mare Crisium) on the right.
struct Feature {
  // Fields: feature name, selenographic latitude and longitude, the brightness class it must have,
  // and the smallest picture size that must show it.
  const char* name;
  double latitude;   // degrees north
  double longitude;  // degrees east
  bool mare;
  int smallestSize;  // the pictures of this size and larger show it
};

constexpr Feature kFeatures[] = {
    {"Mare Imbrium", 32.8, -15.6, true, 16},
    {"Mare Serenitatis", 28.0, 17.5, true, 16},
    {"Mare Tranquillitatis", 8.5, 31.4, true, 16},
    {"Mare Crisium", 17.0, 59.1, true, 32},
    {"Mare Fecunditatis", -7.8, 51.3, true, 32},
    {"Mare Nubium", -21.3, -16.6, true, 32},
    {"Oceanus Procellarum", 18.4, -57.4, true, 32},
    {"Mare Humorum", -24.4, -38.6, true, 64},
    {"Mare Nectaris", -15.2, 35.5, true, 64},
    {"southern highlands", -60.0, 0.0, false, 16},
    {"highlands west of Nectaris", -20.0, 15.0, false, 32},
    {"Tycho", -43.3, -11.2, false, 32},
};

TEST_P(DiscTest, MariaAndHighlandsSitWhereTheyAreOnTheMoon) {
  const SizeCase& c = GetParam();
  for (const Feature& f : kFeatures) {
    // Features too small for this picture size are skipped.
    if (c.size < f.smallestSize) continue;
    const double lat = f.latitude * std::numbers::pi / 180.0;
    const double lon = f.longitude * std::numbers::pi / 180.0;
    // Orthographic projection onto the drawn disc: the box's centre, and half
    // its width and height in pixels as the semi-axes.
    const double centerX = (c.left + c.right) / 2.0;
    // Example at 64 pixels, Mare Tranquillitatis: centre (31.5, 28), semi-axes 27 and 26.5; x =
    // 31.5 + 27 * 0.989 * 0.521 = 45.4, giving 45, y = 28 - 26.5 * 0.148 = 24.1, giving 24.
    const double centerY = (c.top + c.bottom) / 2.0;
    const double semiX = (c.right - c.left + 1) / 2.0;
    const double semiY = (c.bottom - c.top + 1) / 2.0;
    const int x = static_cast<int>(std::nearbyint(centerX + semiX * std::cos(lat) * std::sin(lon)));
    // Rows grow downward, so north lies above the centre and southern features below it.
    const int y = static_cast<int>(std::nearbyint(centerY - semiY * std::sin(lat)));
    // Stops the test before IsMare reads a pixel off the disc.
    ASSERT_TRUE(disc_[y][x]) << f.name;
    EXPECT_EQ(IsMare(x, y), f.mare) << f.name << " at " << x << "," << y;
  }
}

TEST_P(DiscTest, PictureShowsAllThreeBrightnessClasses) {
  const SizeCase& c = GetParam();
  // Every classic colour seen on the disc.
  std::set<std::uint32_t> used;
  for (int y = 0; y < c.size; ++y)
    for (int x = 0; x < c.size; ++x)
      if (disc_[y][x]) used.insert(Rgb(classic_, x, y));
  // All three classes must appear and no other colour may.
  EXPECT_EQ(used, (std::set<std::uint32_t>{kGrey, kSilver, kWhite}));
}

INSTANTIATE_TEST_SUITE_P(ThreeSizes, DiscTest, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<SizeCase>& param) {
                           // Instances are named Size64, Size32 and Size16.
                           return "Size" + std::to_string(param.param.size);
                         });

// The "MOON" icon: one 32x32 16-colour image with its AND mask.
TEST(MoonIconTest, IsOneSixteenColourIconOfTheFullMoon) {
  const QByteArray b = ReadResource("MOON");
  // 6-byte icon header, one 16-byte directory entry, 40-byte bitmap header, 64-byte palette, 32
  // rows of 16 colour bytes and 32 rows of 4 mask bytes: 766 bytes in all.
  ASSERT_GE(b.size(), 6 + 16 + 40 + 64 + 512 + 128);
  EXPECT_EQ(U16(b, 0), 0u);
  EXPECT_EQ(U16(b, 2), 1u) << "icon, not cursor";
  ASSERT_EQ(U16(b, 4), 1u) << "one image";
  // Width, height and colour count are single bytes in the directory entry.
  EXPECT_EQ(static_cast<std::uint8_t>(b[6]), 32);
  EXPECT_EQ(static_cast<std::uint8_t>(b[7]), 32);
  EXPECT_EQ(static_cast<std::uint8_t>(b[8]), 16) << "colour count";
  EXPECT_EQ(U16(b, 12), 4u) << "bits per pixel";
  // Size and file offset of the image data; together they must reach exactly the end of the file.
  const std::uint32_t length = U32(b, 14);
  const int at = static_cast<int>(U32(b, 18));
  ASSERT_EQ(static_cast<qsizetype>(at) + length, b.size());

  EXPECT_EQ(U32(b, at), 40u);
  EXPECT_EQ(I32(b, at + 4), 32);
  // The height counts the colour image and the mask together: 2 * 32.
  EXPECT_EQ(I32(b, at + 8), 64) << "colour image and mask stacked";
  EXPECT_EQ(U16(b, at + 14), 4u);
  EXPECT_EQ(U32(b, at + 16), 0u);
  const int palette = at + 40;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Hex(PaletteRgb(b, palette + 4 * i)), Hex(kStandard16[i])) << "entry " << i;

  // Rows are bottom-up: 16 bytes of colour indices, then 4 bytes of mask.
  const int xorBits = palette + 64;
  // The mask follows the 32 colour rows of 16 bytes each.
  const int andBits = xorBits + 32 * 16;
  ASSERT_EQ(static_cast<std::uint32_t>(andBits + 32 * 4 - at), length);
  int opaque = 0;
  std::set<int> discIndices;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // File row 0 is the bottom image row.
      const int row = 31 - y;
      // Two pixels per byte, the even one in the high nibble: x = 5 reads the low nibble of byte
      // 2.
      const int index = (static_cast<std::uint8_t>(b[xorBits + row * 16 + x / 2]) >> (x % 2 == 0 ? 4 : 0)) & 0xF;
      // Eight mask bits per byte, most significant first: x = 9 reads bit 6 of byte 1; a set bit
      // means transparent.
      const bool transparent = (static_cast<std::uint8_t>(b[andBits + row * 4 + x / 8]) >> (7 - x % 8)) & 1;
      if (transparent) {
        EXPECT_EQ(index, 0) << "surround black under the mask at " << x << "," << y;
      } else {
        ++opaque;
        discIndices.insert(index);
      }
    }
  // A full disc filling most of the square, drawn in grey, silver and white.
  EXPECT_GT(opaque, 32 * 32 / 2);
  // Between 512 and 869 opaque pixels: more than half the square but below 870.
  EXPECT_LT(opaque, 32 * 32 * 85 / 100);
  EXPECT_EQ(discIndices, (std::set<int>{7, 8, 15}));
  // Each corner of the square lies outside the disc, so its mask bit must be set.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}}) {
    const int row = 31 - y;
    EXPECT_TRUE((static_cast<std::uint8_t>(b[andBits + row * 4 + x / 8]) >> (7 - x % 8)) & 1) << "corner " << x << "," << y;
  }
}

}  // namespace
}  // namespace kelvaron
