// trinket-cli check as a linter: silent and 0 on a clean image, one line per
// finding and 1 otherwise, the same findings as JSON, and 2 for a mistake on
// the command line; on generated, hostile and random images.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <sstream>

#include "level/level_check.h"
#include "rom/object_table.h"
#include "support/hostile_levels.h"
#include "support/run_program.h"
#include "support/test_image.h"

namespace trinket {
namespace {

using test::Bytes;
using test::ImageBuilder;
using test::RunCli;
using test::RunResult;
using test::TempFile;

// Every level horizontal, the first tune, the Player placed and nothing else.
ImageBuilder CleanImage() {
  ImageBuilder image;
  for (int level = 0; level < kLevelCount; ++level) {
    LevelObjectBuffer record{};
    record[kObjectTable[0].offset] = static_cast<std::uint8_t>(1 + level % 30);
    record[kObjectTable[0].offset + 1] = 3;
    image.levelObjects(level, record);
  }
  image.startLevel(0);
  return image;
}

QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  return doc.object();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CliCheck, ACleanImageIsSilentAndExitsZero) {
  const TempFile file(CleanImage().bytes());
  for (const char* json : {"", "--json"}) {
    std::vector<std::string> args{"check", file.path()};
    if (*json) args.emplace_back(json);
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    if (*json) {
      const QJsonObject doc = ParseJson(r.out);
      EXPECT_TRUE(doc["findings"].toArray().isEmpty());
      EXPECT_EQ(doc["levels"].toArray().size(), kLevelCount);
    } else {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(CliCheck, FindingsNameLevelObjectCellAndRuleAndOnlyTheLevelsAsked) {
  ImageBuilder image = CleanImage();
  const RomOffset level3 = ObjectRecordOffset(2);
  const RomOffset level40 = ObjectRecordOffset(39);
  image.set(level3 + kObjectTable[0].offset, {0, 0});          // no Player
  image.set(level3 + kObjectTable[8].offset, {40, 2});         // Trinket 1 off the map
  image.set(level40 + kTuneByte, 3);
  image.set(level40 + kObjectTable[19].offset, {4, 4, 10, 0});  // Misc. Item 4, type 10
  image.startLevel(64);
  const TempFile file(image.bytes());

  const RunResult all = RunCli({"check", file.path()});
  EXPECT_EQ(all.exitCode, 1) << all.err;
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(Lines(all.out), (std::vector<std::string>{
                                "starting-level byte 64 names no level (0..63, levels 1 to 64) [starting-level]",
                                "level 3: no Player placed (it is at cell 0 x 0, which means absent) [no-player]",
                                "level 3: Trinket 1 at cell 40 x 2: outside the map [outside-map]",
                                "level 40: tune byte 3 is not one of the tunes 0..2 [tune]",
                                "level 40: Misc. Item 4 at cell 4 x 4: item type byte 10 is not a type (0..9) [item-type]",
                            }));

  const RunResult some = RunCli({"check", file.path(), "--level", "40-64", "--json"});
  EXPECT_EQ(some.exitCode, 1) << some.err;
  const QJsonObject doc = ParseJson(some.out);
  EXPECT_EQ(doc["levels"].toArray().first().toInt(), 40);
  EXPECT_EQ(doc["levels"].toArray().size(), 25);
  const QJsonArray findings = doc["findings"].toArray();
  ASSERT_EQ(findings.size(), 3);
  EXPECT_EQ(findings[0].toObject()["rule"].toString(), "starting-level");
  EXPECT_TRUE(findings[0].toObject()["level"].isNull());
  EXPECT_EQ(findings[0].toObject()["value"].toInt(), 64);
  const QJsonObject item = findings[2].toObject();
  EXPECT_EQ(item["rule"].toString(), "item-type");
  EXPECT_EQ(item["level"].toInt(), 40);
  EXPECT_EQ(item["object"].toInt(), 19);
  EXPECT_EQ(item["name"].toString(), "Misc. Item 4");
  EXPECT_EQ(item["column"].toInt(), 4);
  EXPECT_EQ(item["row"].toInt(), 4);
  EXPECT_EQ(item["value"].toInt(), 10);

  // A clean level alone still reports the image's starting-level byte.
  const RunResult clean = RunCli({"check", file.path(), "--level", "4"});
  EXPECT_EQ(Lines(clean.out).size(), 1u) << clean.out;
}

// The hostile levels hold every byte the editor has no name for: each one is
// reported, and the text and the JSON agree line for line.
TEST(CliCheck, HostileAndRandomImagesGiveOneFindingPerLineInBothForms) {
  const TempFile hostile(test::HostileLevelsImage());
  const TempFile random(ImageBuilder(kImageSize, 7).bytes());
  for (const TempFile* file : {&hostile, &random}) {
    const RunResult text = RunCli({"check", file->path()});
    const RunResult json = RunCli({"check", file->path(), "--json"});
    ASSERT_EQ(text.exitCode, 1) << text.err;
    ASSERT_EQ(json.exitCode, 1) << json.err;
    const std::vector<std::string> lines = Lines(text.out);
    const QJsonArray findings = ParseJson(json.out)["findings"].toArray();
    ASSERT_EQ(static_cast<qsizetype>(lines.size()), findings.size());
    for (qsizetype i = 0; i < findings.size(); ++i) {
      const QJsonObject f = findings[i].toObject();
      EXPECT_EQ(f["message"].toString().toStdString(), lines[static_cast<std::size_t>(i)]);
      const QString tag = "[" + f["rule"].toString() + "]";
      EXPECT_TRUE(QString::fromStdString(lines[static_cast<std::size_t>(i)]).endsWith(tag)) << lines[static_cast<std::size_t>(i)];
    }
  }
  // The extremes the hostile image puts in place.
  const std::string out = RunCli({"check", hostile.path()}).out;
  EXPECT_NE(out.find("level 3: orientation byte 255 is neither 0 (horizontal) nor 1 (vertical) [orientation]"),
            std::string::npos);
  EXPECT_NE(out.find("level 4: tune byte 255 is not one of the tunes 0..2 [tune]"), std::string::npos);
  EXPECT_NE(out.find("[outside-map]"), std::string::npos);
  EXPECT_NE(out.find("[item-type]"), std::string::npos);
  EXPECT_NE(out.find("[no-player]"), std::string::npos);
}

// The Tiled import words the rules as check does, for what the map brings
// into the slot: a map of a level without its Player, put into a slot that
// has one, says so and is saved; the same map back into its own slot, which
// broke the rule already, says nothing more.
TEST(CliCheck, TheImportWarnsOfTheRulesItsMapBreaks) {
  ImageBuilder built = CleanImage();
  built.set(ObjectRecordOffset(0) + kObjectTable[0].offset, {0, 0});  // level 1: no Player
  built.set(ObjectRecordOffset(0) + kTuneByte, 7);
  const TempFile image(built.bytes());
  const std::string map = image.directory() + "/level1.tmx";
  ASSERT_EQ(RunCli({"export", image.path(), "--level", "1", "-o", map}).exitCode, 0);

  const RunResult other = RunCli({"import", image.path(), "--level", "2", map});
  ASSERT_EQ(other.exitCode, 0) << other.err;
  EXPECT_NE(other.err.find("trinket-cli: warning: " + map +
                           ": level 2: no Player placed (it is at cell 0 x 0, which means absent) [no-player]\n"),
            std::string::npos)
      << other.err;
  EXPECT_NE(other.err.find("trinket-cli: warning: " + map + ": level 2: tune byte 7 is not one of the tunes 0..2 [tune]\n"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(test::LevelIn(image.read(), 1), test::LevelIn(image.read(), 0)) << "warned, and saved";

  const RunResult own = RunCli({"import", image.path(), "--level", "1", map});
  ASSERT_EQ(own.exitCode, 0) << own.err;
  EXPECT_EQ(own.err.find("[no-player]"), std::string::npos) << own.err;
}

TEST(CliCheck, MistakesOnTheCommandLineExitTwoAndAMissingImageOne) {
  const TempFile file(CleanImage().bytes());
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string inErr;
  };
  const Case cases[] = {
      {{"check"}, 2, "missing"},
      {{"check", file.path(), "--level", "0"}, 2, "level '0'"},
      {{"check", file.path(), "--level", "65"}, 2, "level '65'"},
      {{"check", file.path(), "--bogus"}, 2, "bogus"},
      {{"check", file.path(), file.path()}, 2, "unexpected argument"},
      {{"check", file.directory() + "/missing.nes"}, 1, "no such file or directory"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunCli(c.arguments);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.inErr << "\n" << r.err;
    EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const RunResult help = RunCli({"check", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: trinket-cli check", 0), 0u) << help.out;
}

}  // namespace
}  // namespace trinket
