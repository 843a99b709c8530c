// The words and JSON of a comparison, shared by `diff` and by the commands
// that show what they would change.
#pragma once

#include <QJsonObject>
#include <QString>

#include "diff/image_diff.h"

namespace trinket::cli {

// One level's changes: a heading line, then one indented line per cell and
// per record byte.
QString LevelChangesText(const LevelChanges& changes);
// {"level": 1..64, "cells": [{"cell","column","row","old","new"}],
//  "record": [{"offset","field","object","name","old","new"}]}
QJsonObject LevelChangesJson(const LevelChanges& changes);

QString ImageDiffText(const ImageDiff& diff);
// {"identical", "size_a", "size_b", "levels": [...], "regions": [{"region", "ranges": [{"offset","length"}]}]}
QJsonObject ImageDiffJson(const ImageDiff& diff);

}  // namespace trinket::cli
