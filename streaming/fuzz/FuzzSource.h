/*
 * Builds a one-engine metadata tree from a JSON literal on the first call and hands out a pointer
 * looked up in it, so later calls repeat only the look-ups.
 */
#pragma once
// The stream of every field kind that the packet fuzz targets parse bodies against; made once.
#include <memory>

#include "platform/json/SuperObject.h"
#include "streaming/Zelkor.Meta.h"

inline const TZelkorSource* FuzzSource() {
  // A throw while parsing leaves the static unset, so the next call would try again.
  static std::unique_ptr<TZelkorStructure> meta = [] {
    auto json = SOParse(R"({"E":{"enums":[{"name":"k","caption":{"en":"K"}}],"streams":[{"name":"s","caption":{"en":"S"},
      "output":[{"name":"ID","caption":{},"type":"STRING","primary":true},{"name":"B","caption":{},"type":"BOOL"},
      {"name":"I","caption":{},"type":"INTEGER"},{"name":"F","caption":{},"type":"FLOAT"},
      {"name":"X","caption":{},"type":"FIXED"},{"name":"T","caption":{},"type":"TIME"},
      {"name":"D","caption":{},"type":"DATE"},{"name":"DT","caption":{},"type":"DATETIME"},
      {"name":"K","caption":{},"type":"ENUM","enum":"k"}]}]}})");
    return TZelkorStructure::Parse(*json);
  }();
  return meta->Find("E")->Resources().Find("s");
}
