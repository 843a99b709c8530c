// trinket-cli render: levels as the editor's canvas shows them, the tile
// palette and the sprite strip, as PNG files.
#include <QCommandLineOption>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "interop/png_image.h"
#include "rom/level_records.h"

namespace trinket::cli {

namespace {

QByteArray Png(const QString& path, const Surface& picture) {
  const QByteArray png = interop::EncodePng(picture);
  if (png.isEmpty()) Fail(QStringLiteral("%1: the picture could not be encoded").arg(path));
  return png;
}

// The level as the editor's canvas shows it once loaded: loaded and drawn
// by the editing session's own routines.
void DrawLevel(ImageFile& image, int level, bool withObjects) {
  image.graphics();
  EditingSession& session = image.session();
  if (!session.loadLevel(level)) Fail(QStringLiteral("%1: there is no level %2").arg(image.path()).arg(level + 1));
  session.renderLevel(withObjects);
}

Surface LevelPicture(ImageFile& image, int level, bool withObjects) {
  DrawLevel(image, level, withObjects);
  return image.session().canvases().PicEditing;
}

// The PNG files of a list of levels. This thread loads and draws each level
// in turn through the session (which is not shared) and packs its pixels, 2
// bits each; the packed pictures are deflated on the machine's other
// processors as they come. At most one picture a worker waits its turn, so a
// long list never holds all its pictures in memory at once: only their
// encoded files, a few kilobytes each.
std::vector<QByteArray> EncodeLevelPictures(ImageFile& image, const std::vector<int>& levels, bool withObjects) {
  std::vector<QByteArray> files(levels.size());
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({processors, levels.size(), 16});
  const std::size_t waiting = workers;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::size_t, interop::FourGreyRows>> queue;
  bool drawn = false;
  auto work = [&] {
    for (;;) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return !queue.empty() || drawn; });
      if (queue.empty()) return;
      std::pair<std::size_t, interop::FourGreyRows> next = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      changed.notify_all();
      QByteArray png = interop::EncodeFourGreys(next.second);
      lock.lock();
      files[next.first] = std::move(png);
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads.emplace_back(work);
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      drawn = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
  };
  try {
    for (std::size_t i = 0; i < levels.size(); ++i) {
      Progress(QStringLiteral("rendering level %1 (%2 of %3)").arg(levels[i] + 1).arg(i + 1).arg(levels.size()));
      DrawLevel(image, levels[i], withObjects);
      const Surface& drawn = image.session().canvases().PicEditing;
      std::optional<interop::FourGreyRows> packed = interop::PackFourGreys(drawn);
      if (!packed) {
        // Not the four greys alone: encoded here, as any other picture.
        QByteArray png = interop::EncodePng(drawn);
        std::lock_guard lock(mutex);
        files[i] = std::move(png);
        continue;
      }
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return queue.size() < waiting; });
      queue.emplace_back(i, std::move(*packed));
      lock.unlock();
      changed.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  Progress(QString());
  return files;
}

}  // namespace

int RunRender(const QStringList& arguments) {
  CommandParser cmd("render",
                    "Draws levels exactly as the editor's canvas shows them right after they are\n"
                    "loaded (512 x 240 for a horizontal level, 256 x 480 for a vertical one),\n"
                    "or the tile palette (289 x 289) or the sprite strip (4096 x 24), as PNG.\n"
                    "A list of levels is written as DIR/level-01.png ...");
  cmd.setUsage({"IMAGE --level N -o OUT.png|- [--no-objects]", "IMAGE --level LIST -o DIR [--no-objects]",
                "IMAGE --tiles -o OUT.png", "IMAGE --sprites -o OUT.png"});
  cmd.addPositional("IMAGE", "The game image to read.");
  cmd.addOption({"level", "The level to draw, 1 to 64; or a list: all, or numbers and ranges such as 3,5-9.",
                 "N|LIST"});
  cmd.addOption({"tiles", "Draw the tile palette, as the editor shows it."});
  cmd.addOption({"sprites", "Draw the sprite strip."});
  cmd.addOption({{"o", "output"}, "The PNG file to write (- for standard output); a folder for a list of levels.",
                 "PATH"});
  cmd.addOption({"no-objects", "Draw the map alone, as with \"Show Sprites\" unchecked."});
  if (!cmd.parse(arguments, 1, 1)) return kExitOk;

  const int kinds = int(cmd.isSet("level")) + int(cmd.isSet("tiles")) + int(cmd.isSet("sprites"));
  if (kinds != 1) UsageFail("render: give one of --level, --tiles and --sprites");
  if (!cmd.isSet("output")) UsageFail("render: give the output with -o");
  const QString output = cmd.value("output");
  const bool withObjects = !cmd.isSet("no-objects");

  if (!cmd.isSet("level")) {
    ImageFile image(cmd.positional().at(0));
    const Canvases& g = image.graphics();
    image.FailOnReadErrors();
    WriteFileWhole(output, Png(output, cmd.isSet("tiles") ? g.PicTileBox : g.PicSprites));
    return kExitOk;
  }

  const QString levelText = cmd.value("level");
  if (!IsLevelList(levelText)) {
    const int level = ParseLevel(levelText);
    ImageFile image(cmd.positional().at(0));
    const Surface picture = LevelPicture(image, level, withObjects);
    image.FailOnReadErrors();
    WriteFileWhole(output, Png(output, picture));
    return kExitOk;
  }

  const std::vector<int> levels = ParseLevelList(levelText);
  if (IsStandardOutput(output)) UsageFail("render: a list of levels goes into a folder, not to standard output");
  ImageFile image(cmd.positional().at(0));
  MakeFolder(output, true);  // and the folders above it, as mkdir -p does
  // Every picture is checked before the first is written, and drawn before
  // any is: a refusal or a read error writes none of them.
  std::vector<OutputFile> pictures;
  for (int level : levels) {
    const QString name = QStringLiteral("level-%1.png").arg(level + 1, 2, 10, QLatin1Char('0'));
    // Joined as text: the folder is resolved by the system, never folded.
    pictures.push_back({output + (output.endsWith('/') ? "" : "/") + name, {}, OutputKind::Derived});
  }
  CheckOutputs(pictures);
  std::vector<QByteArray> files = EncodeLevelPictures(image, levels, withObjects);
  image.FailOnReadErrors();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (files[i].isEmpty()) Fail(QStringLiteral("%1: the picture could not be encoded").arg(pictures[i].path));
    pictures[i].bytes = std::move(files[i]);
  }
  WriteFilesWhole(pictures);
  Summary(QStringLiteral("rendered %1 level%2 into %3")
              .arg(levels.size())
              .arg(levels.size() == 1 ? "" : "s")
              .arg(output));
  return kExitOk;
}

}  // namespace trinket::cli
