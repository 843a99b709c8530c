// The live agent's Lua text and the update files it reads.
#include "interop/play/live_agent.h"

#include <QFile>

#include "interop/play/emulator.h"

namespace trinket::interop {

namespace {

// fceux runs Lua 5.1: no goto, no integer division, io and os are there.
constexpr char kAgentBody[] = R"lua(
local function path(name) return folder .. "/" .. name end

local function read_all(name)
  local f = io.open(path(name), "rb")
  if not f then return nil end
  local text = f:read("*a")
  f:close()
  return text
end

-- The agent's own file stands for its folder: gone, the agent stops.
local function folder_is_there()
  local f = io.open(path(agent_file), "rb")
  if not f then return false end
  f:close()
  return true
end

-- Whole, then renamed: a reader never sees half of it.
local function write_whole(name, text)
  local temporary = path(name .. ".new")
  local f = io.open(temporary, "wb")
  if not f then return false end
  local ok = f:write(text)
  f:close()
  if not ok then
    os.remove(temporary)
    return false
  end
  return os.rename(temporary, path(name))
end

-- The image as the emulator holds it: header, program data, pattern data.
local rom_size = 16 + rom.readbyte(4) * 16384 + rom.readbyte(5) * 8192

-- The restart flag and the writes of update `sequence`; nil for a text that
-- is not a whole update of that number or writes outside the image.
local function parse(text, sequence)
  local lines = {}
  for line in string.gmatch(text, "[^\n]+") do lines[#lines + 1] = line end
  if lines[1] ~= "trinket-update" or lines[#lines] ~= "end" then return nil end
  if lines[2] ~= "sequence " .. sequence then return nil end
  if lines[3] ~= "restart 0" and lines[3] ~= "restart 1" then return nil end
  local writes = {}
  for i = 4, #lines - 1 do
    local offset, hex = string.match(lines[i], "^(%d+) (%x+)$")
    if not offset or #hex % 2 ~= 0 then return nil end
    offset = tonumber(offset)
    if offset < 16 or offset + #hex / 2 > rom_size then return nil end
    writes[#writes + 1] = {offset, hex}
  end
  return lines[3] == "restart 1", writes
end

local function apply(writes)
  for _, w in ipairs(writes) do
    local offset, hex = w[1], w[2]
    for k = 1, #hex, 2 do
      rom.writebyte(offset + (k - 1) / 2, tonumber(string.sub(hex, k, k + 1), 16))
    end
  end
end

local function capture(n)
  for i = 1, capture_frames do emu.frameadvance() end
  if hold_button then
    for i = 1, hold_frames do
      joypad.set(1, {[hold_button] = true})
      emu.frameadvance()
    end
  end
  gui.savescreenshotas(path("capture-" .. n .. ".png"))
  -- The picture is saved with the next frame.
  emu.frameadvance()
  emu.frameadvance()
  write_whole(captured_file, n .. "\n")
end

local applied = 0
write_whole(ack_file, "0\n")
while folder_is_there() do
  local restart = false
  local any = false
  while true do
    local name = "update-" .. (applied + 1)
    local text = read_all(name)
    if not text then break end
    local again, writes = parse(text, applied + 1)
    if writes then
      apply(writes)
      restart = restart or again
    end
    os.remove(path(name))
    applied = applied + 1
    any = true
  end
  if any then
    if restart then emu.softreset() end
    write_whole(ack_file, applied .. "\n")
  end
  local request = read_all(capture_file)
  if request then
    os.remove(path(capture_file))
    local n = string.match(request, "^(%d+)")
    if n then capture(n) end
  end
  for i = 1, poll_frames do emu.frameadvance() end
end
)lua";

// Gives two digits for each byte, so the count is even, as the agent's parse requires.
QByteArray HexDigits(const QByteArray& bytes) { return bytes.toHex(); }

}  // namespace

// Builds the script as a block of Lua locals holding the options and file names, followed by the
// fixed body. The body reads those names directly, so a local renamed here must be renamed there
// as well.
QByteArray LiveAgentScript(const AgentOptions& options) {
  QByteArray script =
      "-- The live agent of trinket: keeps the game current with the files of\n"
      "-- its play folder, and reads and writes nothing else.\n";
  // The folder may hold quotes, backslashes or non-ASCII bytes, so it goes through LuaString
  // rather than between plain quotes.
  script += "local folder = " + LuaString(QFile::encodeName(options.folder)) + "\n";
  // These file names are pasted between quotes unescaped, so the constants must hold no quote,
  // backslash or line break.
  script += "local agent_file = \"" + QByteArray(kAgentFile) + "\"\n";
  script += "local ack_file = \"" + QByteArray(kAckFile) + "\"\n";
  script += "local capture_file = \"" + QByteArray(kCaptureRequestFile) + "\"\n";
  script += "local captured_file = \"" + QByteArray(kCapturedFile) + "\"\n";
  script += "local poll_frames = " + QByteArray::number(kAgentPollFrames) + "\n";
  // At least one frame is advanced before a picture, even when the option is zero or negative.
  script += "local capture_frames = " + QByteArray::number(std::max(options.captureFrames, 1)) + "\n";
  // An empty button becomes nil, which makes the agent's capture skip the holding loop altogether.
  script += "local hold_button = " +
            (options.holdButton.isEmpty() ? QByteArray("nil") : LuaString(options.holdButton.toLatin1())) +
            "\n";
  script += "local hold_frames = " + QByteArray::number(std::max(options.holdFrames, 0)) + "\n";
  // Must come after the declarations: a Lua local is visible only to the code that follows it.
  script += kAgentBody;
  return script;
}

// Compares over the length of `after`: bytes it has beyond the end of `before` count as different,
// while a longer `before` has its tail ignored. With before 01 02 03 04 and after 01 09 08 04 05,
// the runs are 09 08 at offset 1 and 05 at offset 4.
std::vector<ByteRun> DifferingRuns(const QByteArray& before, const QByteArray& after) {
  std::vector<ByteRun> runs;
  const qsizetype size = after.size();
  qsizetype i = 0;
  while (i < size) {
    if (i < before.size() && before[i] == after[i]) {
      ++i;
      continue;
    }
    // Byte i is already known to differ, so a run is never empty. It stops at the first equal
    // byte, which keeps the runs in ascending order and apart from each other.
    qsizetype end = i + 1;
    while (end < size && !(end < before.size() && before[end] == after[end])) ++end;
    runs.push_back({i, after.mid(i, end - i)});
    i = end;
  }
  return runs;
}

// The layout must match the agent's parse line for line: the heading, the sequence, the restart
// flag, the writes, then "end". Parse refuses the whole update if any write starts below offset
// 16, in the header, or reaches past the image. Without runs the text is still valid; parse then
// returns an empty table, which counts as true in Lua, so a restart alone gets through.
QByteArray UpdateText(int sequence, bool restart, const std::vector<ByteRun>& runs) {
  QByteArray text = "trinket-update\nsequence " + QByteArray::number(sequence) + "\nrestart " +
                    (restart ? "1" : "0") + "\n";
  // Lines of at most 256 bytes keep every line short for the agent.
  constexpr qsizetype kLineBytes = 256;
  for (const ByteRun& run : runs) {
    // A run of 600 bytes at offset 1000 becomes three lines, at 1000, 1256 and 1512, holding 256,
    // 256 and 88 bytes; mid() cuts the last one short by itself.
    for (qsizetype at = 0; at < run.bytes.size(); at += kLineBytes) {
      text += QByteArray::number(run.offset + at) + ' ' + HexDigits(run.bytes.mid(at, kLineBytes)) + '\n';
    }
  }
  // The closing line is how the agent tells a whole update from one cut short.
  text += "end\n";
  return text;
}

}  // namespace trinket::interop
