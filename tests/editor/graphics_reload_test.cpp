// Art imported with trinket-cli shows in the editor once "Reload Graphics
// From Rom" is pressed: the tile palette then shows what `render --tiles`
// draws from the changed image, and not what it showed before. The editor
// having the image open does not keep the import out.
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <filesystem>

#include "gui_support/editor_fixture.h"
#include "sample_image.h"
#include "support/run_program.h"

namespace trinket {
namespace {

using test::EditorTest;
using test::RunProgram;
using test::RunResult;

class GraphicsReload : public EditorTest {
 protected:
  RunResult cli(const std::vector<std::string>& args) {
    const RunResult r = RunProgram(TRINKET_CLI_PATH, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
};

TEST_F(GraphicsReload, AfterAnImportTheReloadedPaletteIsWhatRenderDraws) {
  openImage(sample::MakeSampleImage());
  const std::string dir = file->directory() + "/art";
  cli({"graphics", "export", file->path(), "-o", dir});

  // Redraw pattern rows in the sheet and swap two quadrants in the map.
  QImage sheet(QString::fromStdString(dir + "/patterns.png"));
  ASSERT_FALSE(sheet.isNull());
  for (int x = 0; x < 128; ++x) {
    for (int y = 128; y < 256; y += 3) sheet.setPixel(x, y, static_cast<uint>((x + y) % 4));
  }
  ASSERT_TRUE(sheet.save(QString::fromStdString(dir + "/patterns.png"), "PNG"));
  QFile map(QString::fromStdString(dir + "/map-tiles.tmx"));
  ASSERT_TRUE(map.open(QIODevice::ReadOnly));
  QByteArray text = map.readAll();
  map.close();
  const qsizetype data = text.indexOf("<data encoding=\"csv\">\n") + 22;
  const qsizetype comma = text.indexOf(',', data);
  const QByteArray first = text.mid(data, comma - data);
  text.replace(data, comma - data, "300");
  ASSERT_NE(first, "300");
  ASSERT_TRUE(map.open(QIODevice::WriteOnly | QIODevice::Truncate));
  map.write(text);
  map.close();

  // The editor only has the image open: the import goes ahead, and the
  // window still shows the old art.
  cli({"graphics", "import", file->path(), dir});
  const std::string palette = file->directory() + "/palette.png";
  cli({"render", file->path(), "--tiles", "-o", palette});
  const QImage rendered(QString::fromStdString(palette));
  EXPECT_GT(differingPixels(rendered, form->session.canvases().PicTileBox), 0) << "the import changed nothing the palette shows";

  clickButton(form->Command1);
  EXPECT_EQ(differingPixels(rendered, form->session.canvases().PicTileBox), 0);
  EXPECT_EQ(screenDifferences(form->PicTileBox), 0);
}

}  // namespace
}  // namespace trinket
