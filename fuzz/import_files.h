// The files beside a fuzzed map: two external tilesets and two templates,
// which the import target's loader serves from memory and some seeds name,
// so that fuzzing reaches the reading of tilesets and templates.
#pragma once

#include <QByteArray>
#include <QString>
#include <map>

namespace trinket::fuzz {

inline const std::map<QString, QByteArray>& ImportFiles() {
  static const std::map<QString, QByteArray> files{
      {"tilesets/tiles.tsx",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<tileset version=\"1.8\" name=\"tiles\" tilewidth=\"16\" tileheight=\"16\" tilecount=\"256\" columns=\"16\">\n"
       " <image source=\"../level-tiles.png\" width=\"256\" height=\"256\"/>\n</tileset>\n"},
      {"tilesets/sprites.tsj",
       R"({ "columns":16, "image":"..\/level-sprites-16x24.png", "imageheight":144, "imagewidth":256,
            "name":"sprites 16x24", "tilecount":96, "tileheight":24, "tilewidth":16, "type":"tileset",
            "objectalignment":"bottomleft", "tiles":[{ "id":3, "imagewidth":16, "imageheight":24 }] })"},
      {"templates/player.tx",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n"
       " <tileset firstgid=\"1\" source=\"../tilesets/sprites.tsj\"/>\n"
       " <object name=\"Player\" type=\"character\" gid=\"20\" width=\"16\" height=\"24\">\n"
       "  <properties><property name=\"index\" type=\"int\" value=\"0\"/></properties>\n"
       " </object>\n</template>\n"},
      {"templates/item.tj",
       R"({ "type":"template", "tileset":{ "firstgid":1, "source":"..\/tilesets\/sprites.tsj" },
            "object":{ "gid":4, "width":16, "height":16, "name":"Misc. Item 1",
                       "properties":[{ "name":"index", "type":"int", "value":16 },
                                     { "name":"item_type", "type":"int", "value":3 }] } })"},
  };
  return files;
}

}  // namespace trinket::fuzz
