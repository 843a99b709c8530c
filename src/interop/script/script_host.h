// Runs a Lua script against a ScriptWorld in a sandbox: only the base
// library (without dofile, loadfile, or load of binary chunks), string,
// table, math, utf8 and coroutine; no io, os, package, require or debug.
// Memory is capped by the state's own allocator, time by a count hook whose
// stop no pcall can swallow, and the C stack by Lua's own limits. The
// script sees the image as the global `image`, its arguments as `arg`, and
// print goes to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interop/script/script_world.h"

namespace trinket::script {

inline constexpr std::size_t kDefaultMemoryLimit = std::size_t{64} << 20;
inline constexpr double kDefaultTimeLimitSeconds = 10;
// A script is a text file of a few kilobytes; anything far larger is none.
inline constexpr std::size_t kMaxScriptBytes = std::size_t{1} << 20;

struct ScriptOptions {
  std::size_t memoryLimit = kDefaultMemoryLimit;
  double timeLimitSeconds = kDefaultTimeLimitSeconds;
  // math.random's seed; none: the time.
  std::optional<std::int64_t> seed;
  // The script's `arg`: arg[1], arg[2], ...; arg[0] is the script's name.
  std::vector<std::string> arguments;
  // Where print goes, one call per printed line (with its "\n").
  std::function<void(std::string_view)> print;
};

enum class ScriptStop {
  Finished,     // ran to its end
  Error,        // a Lua error: syntax, a wrong argument, error(), ...
  TimeLimit,    // ran longer than timeLimitSeconds
  MemoryLimit,  // asked for more than memoryLimit
};

struct ScriptResult {
  ScriptStop stop = ScriptStop::Error;
  // When it did not finish: "name:LINE: message", or what stopped it.
  std::string message;
  // The line the error names, when it names one.
  int line = 0;
  bool ok() const { return stop == ScriptStop::Finished; }
};

// Runs `source` (named `name` in messages, as "name:3: ...") to its end or
// until it stops. The world sees every change the script makes as it makes
// it; undoing the changes of a script that did not finish is the caller's.
ScriptResult RunScript(std::string_view source, const std::string& name, ScriptWorld& world,
                       const ScriptOptions& options);

// "64 MiB", "1.5 KiB": a size for messages.
std::string SizeText(std::size_t bytes);

}  // namespace trinket::script
