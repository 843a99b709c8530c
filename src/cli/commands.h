// The commands of trinket-cli. Each takes its own arguments (without
// "trinket-cli COMMAND") and returns the exit code; it may also throw a
// CommandError.
#pragma once

#include <QStringList>

namespace trinket::cli {

int RunInfo(const QStringList& arguments);
int RunRender(const QStringList& arguments);
int RunDiff(const QStringList& arguments);
int RunExport(const QStringList& arguments);
int RunImport(const QStringList& arguments);
int RunPatch(const QStringList& arguments);
int RunBuild(const QStringList& arguments);
int RunCheck(const QStringList& arguments);
int RunPlay(const QStringList& arguments);
int RunGraphics(const QStringList& arguments);
int RunFind(const QStringList& arguments);
int RunReplace(const QStringList& arguments);
int RunScript(const QStringList& arguments);

}  // namespace trinket::cli
