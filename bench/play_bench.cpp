// The live update's delay: from an edit to the agent's acknowledgement in
// the real fceux on an X server of the benchmark's own. Each round reads the
// image, makes the played bytes with one map cell changed, pushes them (the
// update file and the copy, through the safe writer) and waits until the
// agent in the running game has written them and restarted the level.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "bench_support.h"
#include "cli/play_x_server.h"
#include "interop/play/emulator.h"
#include "interop/play/emulator_run.h"

namespace trinket::bench {
namespace {

constexpr int kLevel = 3;  // level 4, vertical
// Far more than an update takes: a round past it is an error, not a figure.
constexpr auto kAckTimeout = std::chrono::seconds(30);

void LiveUpdateDelay(benchmark::State& state) {
  const std::string fceux = test::Find("fceux");
  if (fceux.empty()) return state.SkipWithError("fceux is not installed (scripts/install-deps.sh)");
  test::XServer server;
  if (server.display().empty()) return state.SkipWithError("Xvfb did not start");
  QTemporaryDir home;
  QDir(home.path()).mkpath("runtime");
  QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", home.filePath("runtime").toLocal8Bit());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", QString::fromStdString(server.display()));
  environment.insert("HOME", home.path());

  const QString image = QString::fromStdString(Sample().path());
  const Result<QByteArray> bytes = interop::ReadRegularFile(image, interop::kImageReadLimit);
  if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
  interop::PlayedLevel played = interop::LevelOfImage(bytes.value(), kLevel);
  auto copy = interop::PlayedCopy::FromImage(bytes.value(), played);
  if (!copy) return state.SkipWithError(interop::FailureText(copy.error()).toStdString().c_str());
  interop::EmulatorRun run(std::move(copy).value());
  const interop::ProgramCall call{QString::fromStdString(fceux), {"--sound", "0", "--no-config", "1", run.copy().path()}};
  if (const Status started = run.start(call, true, {}, environment); !started) {
    return state.SkipWithError(started.error().message().c_str());
  }

  const auto waitFor = [&run](int sequence) {
    const auto until = std::chrono::steady_clock::now() + kAckTimeout;
    while (run.copy().acknowledged() < sequence) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  };
  if (!waitFor(0)) return state.SkipWithError("the agent did not start");

  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    // What the editor does after an edit: the image read, the level as it
    // is in memory now, and the push.
    const Result<QByteArray> now = interop::ReadRegularFile(image, interop::kImageReadLimit);
    if (!now) {
      state.SkipWithError(now.error().message().c_str());
      break;
    }
    played.tiles[5 * 16 + 5] ^= 0x01;
    const Result<int> sequence = run.push(interop::PlayedImage(now.value(), played), false);
    if (!sequence || sequence.value() <= 0 || !waitFor(sequence.value())) {
      state.SkipWithError("the update was not acknowledged");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
}
BENCHMARK(LiveUpdateDelay)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trinket::bench
