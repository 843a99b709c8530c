// The editor's figures on the sample image, each beside the floor its
// one-byte reads set: the first open with everything drawn, the two graphics
// loads, every level, one stroke of painting, the objects and a save. The real
// window does the work, on a platform without a display.
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "bench_support.h"
#include "editor/form1.h"

namespace trinket::bench {

namespace {

constexpr int kGoalRepetitions = 7;
constexpr double kLevelMinTime = 0.05;  // seconds per level: 64 of them

// The measured window reads through the system's own file access, as the
// program does. A second window, hidden, opens the same image through a
// recording layer once, to learn which bytes each step reads, and closes it
// again, so that the measured window has the image to itself as the program
// does. The floors work on a plain descriptor of the same file.
struct Editors {
  SilentPrompts prompts;
  Form1 form{prompts};
  RecordingFileIo recording;
  Form1 recorder{prompts, recording};
  FloorFile floor{Sample().path()};

  std::vector<off_t> openReads;
  std::vector<off_t> tileReads;
  std::vector<off_t> spriteReads;
  std::vector<off_t> saveReads;  // the save's look at its slot first
  std::vector<RecordingFileIo::Write> saveWrites;
  std::vector<std::vector<off_t>> levelReads;  // per level
  std::string error;

  Editors() {
    form.show();
    QApplication::processEvents();

    if (!recorder.session.openImage(Sample().path()).ok()) {
      error = "cannot open " + Sample().path();
      return;
    }
    recorder.RomLoaded();
    openReads = recording.reads;
    recording.reads.clear();
    recorder.session.loadTileGraphics();
    tileReads = recording.reads;
    recording.reads.clear();
    recorder.session.loadSpriteGraphics();
    spriteReads = recording.reads;
    recording.reads.clear();
    if (recorder.session.saveLevel(recorder.HScroll1->value(), std::nullopt, std::nullopt).kind != SaveOutcome::Kind::Saved) {
      error = "cannot write " + Sample().path();
      return;
    }
    saveReads = recording.reads;
    saveWrites = recording.writes;
    for (int level = 0; level < kLevelCount; ++level) {
      recording.reads.clear();
      recorder.session.loadLevel(level);
      levelReads.push_back(recording.reads);
    }
    // The floors stand for these counts; a change in the reads must show.
    auto check = [this](const char* what, std::size_t reads, int expected) {
      if (error.empty() && reads != static_cast<std::size_t>(expected)) {
        error = std::string(what) + " read " + std::to_string(reads) + " bytes, not " +
                std::to_string(expected);
      }
    };
    check("the open", openReads.size(), kOpenReads);
    check("LoadTileGraphics", tileReads.size(), kTileGraphicsReads);
    check("LoadSpriteGraphics", spriteReads.size(), kSpriteGraphicsReads);
    for (const std::vector<off_t>& reads : levelReads) check("LoadLevel", reads.size(), kLevelReads);
    recorder.session.closeImage();
    if (error.empty() && floor.fd() < 0) error = "cannot open " + Sample().path() + " for the floors";
  }

  int floorFd() const { return floor.fd(); }
};

std::unique_ptr<Editors>& SharedSlot() {
  static std::unique_ptr<Editors> editors;
  return editors;
}

Editors& Shared() {
  std::unique_ptr<Editors>& editors = SharedSlot();
  if (!editors) editors = std::make_unique<Editors>();
  return *editors;
}

// The shared windows, or nothing after the run was told why not.
Editors* Setup(benchmark::State& state) {
  Editors& e = Shared();
  if (!e.error.empty()) {
    state.SkipWithError(e.error.c_str());
    return nullptr;
  }
  return &e;
}

// The measured window with the image open and the selected level drawn, as
// after a successful "Open Rom...".
bool OpenAndDrawn(benchmark::State& state, Form1& form) {
  if (!form.session.rom().isOpen()) {
    if (!form.session.openImage(Sample().path()).ok() || form.session.rom().isReadOnly()) {
      state.SkipWithError("cannot open the sample image for writing");
      return false;
    }
    form.RomLoaded();
  } else {
    form.Command2_Click();
  }
  QApplication::processEvents();
  return true;
}

void SetReadCounters(benchmark::State& state, std::size_t reads) {
  state.counters["reads"] = static_cast<double>(reads);
  state.counters["per_read"] = benchmark::Counter(
      static_cast<double>(reads), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void ReadFloor(benchmark::State& state, const std::vector<off_t>& offsets, int fd) {
  for (auto _ : state) benchmark::DoNotOptimize(ReplayReads(offsets, fd));
  SetReadCounters(state, offsets.size());
}

// Open, tiles, sprites, level 1 and its objects drawn into the surfaces: the
// whole of a successful "Open Rom..." after the dialog.
void RomLoaded(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr) return;
  Form1& form = e->form;
  if (form.session.rom().isOpen()) form.mnuCloseRom_Click();
  QApplication::processEvents();
  for (auto _ : state) {
    if (!form.session.openImage(Sample().path()).ok() || form.session.rom().isReadOnly()) {
      state.SkipWithError("cannot open the sample image for writing");
      break;
    }
    form.RomLoaded();
    state.PauseTiming();
    form.mnuCloseRom_Click();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  SetReadCounters(state, kOpenReads);
}

void RomLoadedFloor(benchmark::State& state) {
  if (Editors* e = Setup(state)) ReadFloor(state, e->openReads, e->floorFd());
}

void LoadTileGraphics(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  for (auto _ : state) e->form.session.loadTileGraphics();
  SetReadCounters(state, kTileGraphicsReads);
}

void TileGraphicsFloor(benchmark::State& state) {
  if (Editors* e = Setup(state)) ReadFloor(state, e->tileReads, e->floorFd());
}

void LoadSpriteGraphics(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  for (auto _ : state) e->form.session.loadSpriteGraphics();
  SetReadCounters(state, kSpriteGraphicsReads);
}

void SpriteGraphicsFloor(benchmark::State& state) {
  if (Editors* e = Setup(state)) ReadFloor(state, e->spriteReads, e->floorFd());
}

// LoadLevel and RenderLevel, objects included, for level state.range(0),
// paired with the level's 530 reads.
void LevelLoadAndRender(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  Form1& form = e->form;
  const int level = static_cast<int>(state.range(0));
  Paired(
      state,
      [&] {
        form.session.loadLevel(level);
        form.RenderLevel();
        return true;
      },
      [&] { return ReplayReads(e->levelReads[static_cast<std::size_t>(level)], e->floorFd()); },
      [] {});
  QApplication::processEvents();
}

// One move with the left button held over a new cell: the buffer write, the
// 16 x 16 copy and the cell read-out. The stroke walks the whole map.
void PaintCell(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  Form1& form = e->form;
  constexpr std::uint8_t kPaintTile = 0x21;
  form.session.chooseTile(kPaintTile);
  form.session.startStroke();
  int p = 0;
  for (auto _ : state) {
    const double x = kTileSize * (p % form.session.level().RowWidth) + kTileSize / 2.0;
    const double y = kTileSize * (p / form.session.level().RowWidth) + kTileSize / 2.0;
    form.PicEditing_MouseMove(kLeftButton, Qt::NoModifier, x, y);
    p = p + 1 == kLevelTileCount ? 0 : p + 1;
  }
  form.session.stopPainting();
  QApplication::processEvents();
  form.Command2_Click();  // the painted map is dropped, never saved
}

void RenderSprites(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  for (auto _ : state) e->form.RenderSprites();
  QApplication::processEvents();
}

// The level as loaded, written back over itself: the file keeps its bytes.
void SaveLevelBench(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  Form1& form = e->form;
  for (auto _ : state) {
    const SaveOutcome result = form.session.saveLevel(form.HScroll1->value(), std::nullopt, std::nullopt);
    if (result.kind != SaveOutcome::Kind::Saved) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  state.counters["writes"] = kLevelReads;
}

void SaveLevelFloor(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr) return;
  for (auto _ : state) {
    std::uint8_t byte = 0;
    for (const off_t at : e->saveReads) benchmark::DoNotOptimize(::pread(e->floorFd(), &byte, 1, at));
    for (const RecordingFileIo::Write& w : e->saveWrites) {
      if (::pwrite(e->floorFd(), &w.value, 1, w.offset) != 1) {
        state.SkipWithError("the write failed");
        break;
      }
    }
    // A save ends by making sure its bytes are on the disk.
    ::fdatasync(e->floorFd());
  }
  state.counters["writes"] = static_cast<double>(e->saveWrites.size());
}

void RomLoadedPaired(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr) return;
  Form1& form = e->form;
  if (form.session.rom().isOpen()) form.mnuCloseRom_Click();
  QApplication::processEvents();
  Paired(
      state,
      [&] {
        if (!form.session.openImage(Sample().path()).ok() || form.session.rom().isReadOnly()) {
          return false;
        }
        form.RomLoaded();
        return true;
      },
      [&] { return ReplayReads(e->openReads, e->floorFd()); },
      [&] {
        form.mnuCloseRom_Click();
        QApplication::processEvents();
      });
}

// The open's 27,748 reads made one by one through ReadRomByte on the
// measured window's image, against the same reads made with pread: what the
// image's read path adds to each system call.
void ReadRomBytePaired(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  const RomImage& rom = e->form.session.rom();
  Paired(
      state,
      [&] {
        unsigned sum = 0;
        for (const off_t offset : e->openReads) sum += rom.ReadRomByte(static_cast<RomOffset>(offset));
        benchmark::DoNotOptimize(sum);
        return true;
      },
      [&] { return ReplayReads(e->openReads, e->floorFd()); }, [] {});
}

void TileGraphicsPaired(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  Paired(
      state,
      [&] {
        e->form.session.loadTileGraphics();
        return true;
      },
      [&] { return ReplayReads(e->tileReads, e->floorFd()); }, [] {});
}

void SpriteGraphicsPaired(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  Paired(
      state,
      [&] {
        e->form.session.loadSpriteGraphics();
        return true;
      },
      [&] { return ReplayReads(e->spriteReads, e->floorFd()); }, [] {});
}

void SaveLevelPaired(benchmark::State& state) {
  Editors* e = Setup(state);
  if (e == nullptr || !OpenAndDrawn(state, e->form)) return;
  Form1& form = e->form;
  Paired(
      state,
      [&] {
        return form.session.saveLevel(form.HScroll1->value(), std::nullopt, std::nullopt).kind == SaveOutcome::Kind::Saved;
      },
      [&] {
        unsigned written = 0;
        std::uint8_t byte = 0;
        for (const off_t at : e->saveReads) benchmark::DoNotOptimize(::pread(e->floorFd(), &byte, 1, at));
        for (const RecordingFileIo::Write& w : e->saveWrites) {
          if (::pwrite(e->floorFd(), &w.value, 1, w.offset) == 1) ++written;
        }
        ::fdatasync(e->floorFd());
        return written;
      },
      [] {});
}

// Each figure set against a floor or a goal is the median of several runs;
// with --benchmark_enable_random_interleaving=true the runs of different
// benchmarks alternate, so that a busy machine weighs on both sides alike.
#define TRINKET_REPEATED(fn) \
  BENCHMARK(fn)->Repetitions(kGoalRepetitions)->ReportAggregatesOnly(true)

TRINKET_REPEATED(RomLoaded)->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(RomLoadedFloor)->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(LoadTileGraphics)->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(TileGraphicsFloor)->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(LoadSpriteGraphics)->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(SpriteGraphicsFloor)->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(PaintCell)->Unit(benchmark::kMicrosecond);
TRINKET_REPEATED(RenderSprites)->Unit(benchmark::kMicrosecond);
TRINKET_REPEATED(SaveLevelBench)->Name("SaveLevel")->Unit(benchmark::kMicrosecond);
TRINKET_REPEATED(SaveLevelFloor)->Unit(benchmark::kMicrosecond);
TRINKET_REPEATED(RomLoadedPaired)->UseManualTime()->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(ReadRomBytePaired)->UseManualTime()->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(TileGraphicsPaired)->UseManualTime()->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(SpriteGraphicsPaired)->UseManualTime()->Unit(benchmark::kMillisecond);
TRINKET_REPEATED(SaveLevelPaired)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(LevelLoadAndRender)->DenseRange(0, kLevelCount - 1)->UseManualTime()
    ->Unit(benchmark::kMicrosecond)->MinTime(kLevelMinTime);

}  // namespace

void ReleaseEditors() { SharedSlot().reset(); }

}  // namespace trinket::bench
