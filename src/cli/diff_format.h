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

// What saving the levels of `changes` would do to an image of `size` bytes,
// as `diff` would show the image before and after: the levels that change,
// and the size a save would give it (a save writes the whole slot, and so
// lengthens a file that ends before the slot does). For the dry runs of the
// commands that save levels.
ImageDiff PlannedSaves(long long size, const std::vector<LevelChanges>& changes);

}  // namespace trinket::cli
