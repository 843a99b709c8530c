// Hostile maps that cost little to make and much to read carelessly: a DTD
// of entities that expand without end, group layers nested thousands deep,
// and maps filled to the import's byte limit with layers, objects,
// tilesets, properties or one long name; and maps just within every limit.
// Shared by the import's tests and its benchmark.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interop/tiled/tiled_files.h"

namespace trinket::test {

// Fills up to about `bytes` with `unit`, between `head` and `tail`.
inline QByteArray Flood(const QByteArray& head, const QByteArray& unit, const QByteArray& tail, qsizetype bytes) {
  QByteArray out = head;
  out.reserve(bytes + head.size() + tail.size());
  while (out.size() + unit.size() + tail.size() <= bytes) out += unit;
  return out + tail;
}

inline constexpr qsizetype kFloodBytes = (qsizetype{16} << 20) - 64;

inline const QByteArray kJsonHead =
    R"({"type":"map","orientation":"orthogonal","width":32,"height":15,"tilewidth":16,"tileheight":16,"layers":)";

inline QByteArray MapHead(int width = 32, int height = 15) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"%1\" height=\"%2\" "
             "tilewidth=\"16\" tileheight=\"16\" infinite=\"0\" nextlayerid=\"3\" nextobjectid=\"21\">\n")
      .arg(width)
      .arg(height)
      .toUtf8();
}

// Ten levels of entities, each ten of the one below: a billion "lol"s from
// a file of one kilobyte.
inline QByteArray EntityMap() {
  QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE map [\n <!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    dtd += " <!ENTITY lol" + QByteArray::number(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&lol" + QByteArray::number(i - 1) + ";";
    dtd += "\">\n";
  }
  return dtd + "]>\n" + MapHead().mid(MapHead().indexOf("<map")) +
         " <properties><property name=\"x\" value=\"&lol9;\"/></properties>\n</map>\n";
}

inline QByteArray NestedGroupsMap(int depth) {
  QByteArray map = MapHead();
  for (int i = 0; i < depth; ++i) map += "<group>";
  for (int i = 0; i < depth; ++i) map += "</group>";
  return map + "</map>\n";
}

inline QByteArray NestedGroupsJson(int depth) {
  QByteArray map = R"({"type":"map","width":32,"height":15,"tilewidth":16,"tileheight":16,"layers":[)";
  for (int i = 0; i < depth; ++i) map += R"({"type":"group","layers":[)";
  for (int i = 0; i < depth; ++i) map += "]}";
  return map + "]}";
}

struct FloodCase {
  std::string name;
  std::function<QByteArray()> map;  // made when asked for: each is up to 16 MiB
  std::string refusal;              // a part of the refusal
};

// One file (its bytes) under many names: the loader serves it for each,
// whatever the import may still read (the import itself must count).
inline interop::FileLoader ManyNamesLoader(const QByteArray& bytes) {
  return [bytes](const QString&, std::size_t) { return Result<interop::LoadedFile>(interop::LoadedFile{bytes, {}}); };
}

// A tileset file of `bytes` bytes (a tileset padded with a long comment).
inline QByteArray BigTileset(qsizetype bytes) {
  return Flood("<?xml version=\"1.0\"?>\n<tileset name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"256\" "
               "columns=\"16\"><!--",
               "x", "--></tileset>\n", bytes);
}

// A map naming one tileset file through `names` different names.
inline QByteArray ManyNamesMap(int names) {
  QByteArray map = MapHead();
  for (int i = 0; i < names; ++i) {
    map += " <tileset firstgid=\"" + QByteArray::number(1 + 256 * i) + "\" source=\"link" + QByteArray::number(i) +
           ".tsx\"/>\n";
  }
  map += " <layer id=\"1\" name=\"map\" width=\"32\" height=\"15\"><data encoding=\"csv\">";
  // Each cell in the next tileset, so that every name is read.
  for (int i = 0; i < 480; ++i) map += (i == 0 ? "" : ",") + QByteArray::number(1 + 256 * (i % names));
  return map + "</data></layer>\n</map>\n";
}

// The floods: each file holds nearly the import's whole byte limit.
inline std::vector<FloodCase> FloodCases() {
  return {
      {"entities", [] { return EntityMap(); }, "document type"},
      {"nested groups, TMX", [] { return NestedGroupsMap(15000); }, "nest more than 64 deep"},
      {"nested groups, JSON", [] { return NestedGroupsJson(15000); }, "nest more than 64 deep"},
      {"empty layers", [] { return Flood(MapHead(), "<layer/>", "</map>\n", kFloodBytes); }, "more than 1024 layers"},
      {"objects",
       [] { return Flood(MapHead() + "<objectgroup name=\"objects\">", "<object/>", "</objectgroup></map>\n", kFloodBytes); },
       "more than 8192 objects"},
      {"tilesets", [] { return Flood(MapHead(), "<tileset firstgid=\"1\"/>", "</map>\n", kFloodBytes); }, "more than 256 tilesets"},
      {"properties",
       [] { return Flood(MapHead() + "<properties>", "<property name=\"a\" value=\"b\"/>", "</properties></map>\n", kFloodBytes); },
       "more than 8192 properties"},
      {"a long layer name", [] { return Flood(MapHead() + "<layer name=\"", "A", "\"/></map>\n", kFloodBytes); }, "characters long"},
      {"a long layer name with terminal escapes, JSON",
       [] { return Flood(kJsonHead + R"([{"type":"tilelayer","name":"\u001b]0;owned\u0007)", "A", R"("}]})", kFloodBytes); },
       "characters long"},
      {"a layer name with terminal escapes, JSON",
       [] { return kJsonHead + R"([{"type":"tilelayer","name":"\u001b[2J\u001b]0;owned\u0007\u202e","width":32,"height":15}]})"; },
       "the tile layer must be named"},
      {"JSON values",
       [] { return Flood(R"({"type":"map","layers":[{"type":"tilelayer","name":"map","data":[)", "0,", "0]}]}", kFloodBytes); },
       "more than 1048576 values"},
      {"CSV cells",
       [] {
         return Flood(MapHead() + "<layer name=\"map\" width=\"32\" height=\"15\"><data encoding=\"csv\">", "1,",
                      "1</data></layer></map>\n", kFloodBytes);
       },
       "more than 1048576 cells"},
  };
}

}  // namespace trinket::test
