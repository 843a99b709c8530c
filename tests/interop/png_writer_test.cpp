// Pictures written as PNG: the four greys indexed at 2 bits a pixel, any
// other picture as RGB, and either way the same pixels read back.
#include <QImage>
#include <gtest/gtest.h>

#include "graphics/canvases.h"
#include "interop/png_image.h"

namespace trinket::interop {
namespace {

// Draws each case from the four greys, with one odd colour in the last corner if asked, encodes it
// and checks the header, the repeatability and the pixels read back through Qt. The packed route
// is then held to the same bytes, and a picture that cannot be packed must have had an odd colour.
struct WriterCase {
  const char* name;
  int width;
  int height;
  Rgb odd;  // a colour put at one pixel, or kBlack for none
  int colourType;
  int depth;
};

TEST(PngWriter, PicturesOfTheFourGreysAreIndexedAndEveryPictureReadsBackAsItWas) {
  const WriterCase cases[] = {
      {"a level's size", 512, 240, kBlack, 3, 2},
      {"a width that is no multiple of four", 5, 3, kBlack, 3, 2},
      {"one pixel", 1, 1, kBlack, 3, 2},
      {"a colour besides the greys", 33, 7, 0x8080FF, 2, 8},
  };
  const Rgb greys[] = {kBlack, kGrey1, kGrey2, kWhite};
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(c.width, c.height, kBlack);
    for (int y = 0; y < c.height; ++y) {
      // 7 and 3 leave the same remainder by 4, so a row starting at black runs black, white, grey
      // 2, grey 1.
      for (int x = 0; x < c.width; ++x) s.setPixel(x, y, greys[(x * 7 + y * 3) % 4]);
    }
    if (c.odd != kBlack) s.setPixel(c.width - 1, c.height - 1, c.odd);
    const QByteArray png = EncodePng(s);
    // The signature, chunk header, width and height fill bytes 0 to 23, so depth is byte 24 and
    // colour type byte 25.
    ASSERT_GT(png.size(), 26);
    EXPECT_EQ(png[24], c.depth);
    EXPECT_EQ(png[25], c.colourType);
    EXPECT_EQ(EncodePng(s), png) << "the same bytes every time";
    const QImage read = QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(read.size(), QSize(c.width, c.height));
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Qt sets the alpha byte to 0xFF, so it is masked off before comparing.
        ASSERT_EQ(read.pixel(x, y) & 0xFFFFFFu, s.pixel(x, y)) << x << "," << y;
      }
    }
    if (const std::optional<FourGreyRows> rows = PackFourGreys(s)) {
      EXPECT_EQ(EncodeFourGreys(*rows), png) << "packed here, encoded elsewhere: the same file";
    } else {
      EXPECT_NE(c.odd, kBlack) << "only a picture with another colour has no packed form";
    }
  }
  EXPECT_TRUE(EncodePng(Surface(0, 0, kBlack)).isEmpty());
  EXPECT_TRUE(EncodeFourGreys(FourGreyRows{4, 4, std::vector<std::uint8_t>(3)}).isEmpty()) << "rows of another size";
}

}  // namespace
}  // namespace trinket::interop
