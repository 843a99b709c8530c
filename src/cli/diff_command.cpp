// trinket-cli diff: what differs between two images.
#include "cli/cli_support.h"
#include "cli/commands.h"

namespace trinket::cli {

int RunDiff(const QStringList& arguments) {
  SetFailureExitCode(kExitUsage);
  CommandParser cmd("diff", "Lists the differences between two images.");
  cmd.addPositional("IMAGE_A", "The first image.");
  cmd.addPositional("IMAGE_B", "The second image.");
  if (!cmd.parse(arguments, 2, 2)) return kExitOk;
  Fail("diff: not ready");
}

}  // namespace trinket::cli
