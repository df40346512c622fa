/*
 * Feeds a translator from memory so that tests need no files. ScanFiles lists the names, Split
 * cuts them at the first dot, and LoadFile returns the bytes and notes the request.
 */
#pragma once
// A translator over texts held in memory: "Language.Name" -> bytes, in the order given.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/locale/Translate.h"

using TTexts = std::vector<std::pair<std::string, std::string>>;

class TMemoryTranslator : public TVornaTranslator {
public:
  // Init has to run here: called from a base constructor, it would not reach these overrides, and
  // fTexts would not exist yet.
  explicit TMemoryTranslator(TTexts texts) : fTexts(std::move(texts)) { Init(); }
  TMemoryTranslator(std::initializer_list<std::pair<std::string, std::string>> texts)
      : TMemoryTranslator(TTexts(texts)) {}
  // Texts loaded so far, in loading order.
  std::vector<std::string> Loaded;
  TTexts fTexts;

protected:
  std::string LoadFile(const std::string& name, uint64_t) override {
    // Recorded before the search, so a name that fails to load is listed too.
    Loaded.push_back(name);
    for (const auto& [n, bytes] : fTexts)
      if (n == name) return bytes;
    throw EFOpenError("Cannot open " + name);
  }
  void ScanFiles(std::vector<TLanguageText>& list) override {
    for (const auto& t : fTexts)
      list.push_back({t.first, 0});
  }
  bool Split(const std::string& fileName, std::string& language, std::string& name) const override {
    const size_t dot = fileName.find('.');
    if (dot == std::string::npos) return false;
    language = fileName.substr(0, dot);
    name = fileName.substr(dot + 1);
    return true;
  }
};
