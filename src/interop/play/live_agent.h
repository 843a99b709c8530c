// The live agent: a Lua script of ours that fceux runs beside the game
// (--loadlua). Every few frames it looks into its play folder, and only
// there:
//   update-SEQ  bytes for the game, sequence numbers from 1 on, applied in
//               order with rom.writebyte; a soft reset follows when the
//               update asks for one. Each is removed once applied.
//   ack         written by the agent (whole, then renamed): the last
//               sequence number applied, 0 as soon as it runs.
//   capture     a request "N": after the capture frames (holding a pad
//               button when asked) the picture goes to capture-N.png, and
//               "captured" says N.
// When its folder is gone (the agent's own file no longer opens), the agent
// stops and leaves the game to the emulator.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace trinket::interop {

inline constexpr char kAgentFile[] = "agent.lua";
inline constexpr char kAckFile[] = "ack";
inline constexpr char kCaptureRequestFile[] = "capture";
inline constexpr char kCapturedFile[] = "captured";

// How often the agent looks for updates, in frames (60 a second).
inline constexpr int kAgentPollFrames = 2;

struct AgentOptions {
  QString folder;           // the play folder, absolute
  int captureFrames = 60;   // frames between a capture request and the picture
  QString holdButton;       // "right", "down" or empty
  int holdFrames = 0;       // frames that button is held before the picture
};

// The script for `options`.
QByteArray LiveAgentScript(const AgentOptions& options);

// A run of bytes that an update writes at `offset`.
struct ByteRun {
  qint64 offset = 0;
  QByteArray bytes;
};

// The runs of bytes in which `after` differs from `before` (bytes past the
// end of `before` count as differing), in order of offset.
std::vector<ByteRun> DifferingRuns(const QByteArray& before, const QByteArray& after);

// The text of update `sequence`:
//   trinket-update
//   sequence SEQ
//   restart 0|1
//   OFFSET HEXBYTES      (one run per line, offsets in decimal)
//   end
QByteArray UpdateText(int sequence, bool restart, const std::vector<ByteRun>& runs);

}  // namespace trinket::interop
