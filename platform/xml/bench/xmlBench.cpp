// Loading a markets-tree-sized answer and reading every row's attributes: our documents against pugixml
// alone, in the same run; "ratio" is pugixml's time over ours (above 1: ours is faster). The windows-1251 case adds the transcoding.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "platform/xml/zrXML.h"

namespace {

std::string Answer(bool cp1251) {
  std::string s =
      cp1251 ? "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" : "<?xml version=\"1.0\"?>\n";
  s += "<document><data id=\"boards\"><rows>\n";
  for (int i = 0; i < 20000; ++i) {
    s += "<row id=\"" + std::to_string(i) + "\" boardid=\"KBMN" + std::to_string(i % 97) + "\" title=\"" +
         (cp1251 ? std::string("\xD2\xEE\xF0\xE3\xE8") : std::string("Торги")) +
         "\" is_traded=\"1\" decimals=\"" + std::to_string(i % 5) + "\" market=\"shares\"/>\n";
  }
  return s + "</rows></data></document>\n";
}

int64_t Ours(const std::string& text) {
  auto doc = LoadXmlDocumentFromXML(text);
  auto rows =
      doc->DocumentElement()->SelectChild("data", "id", "boards")->SelectChild("rows")->SelectChildren("row");
  int64_t sum = 0;
  for (int i = 0; i < rows->Count(); ++i) {
    auto row = rows->Element(i);
    sum += row->GetIntAttr("decimals", 0) + int64_t(row->GetAttr("boardid").size()) +
           int64_t(row->GetAttr("title").size()) + row->GetBoolAttr("is_traded", false);
  }
  return sum;
}

int64_t Pugi(const std::string& text) {
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size());
  int64_t sum = 0;
  pugi::xml_node rows = doc.document_element().find_child_by_attribute("data", "id", "boards").child("rows");
  for (pugi::xml_node row : rows.children("row"))
    sum += row.attribute("decimals").as_int() + int64_t(std::strlen(row.attribute("boardid").value())) +
           int64_t(std::strlen(row.attribute("title").value())) + row.attribute("is_traded").as_bool();
  return sum;
}

void Run(benchmark::State& state, bool cp1251) {
  const std::string text = Answer(cp1251);
  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Ours(text));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Pugi(text));
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = ours > 0 ? reference / ours : 0;
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LoadAndReadRows(benchmark::State& state) {
  Run(state, false);
}
void BM_LoadAndReadRows1251(benchmark::State& state) {
  Run(state, true);
}
BENCHMARK(BM_LoadAndReadRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndReadRows1251)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
