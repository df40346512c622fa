// The STOMP parser fed in pieces, beside a floor that only copies the same pieces and looks for the NUL:
// a body without content-length in 4 KiB pieces (each piece parsed as it comes, so a parser that scans
// from the frame's start every time is quadratic here), and small frames in 64 KiB pieces.
#include "streaming/Stomp.h"

#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

std::string LongBody() {
  return "MESSAGE\nsubscription:s\n\n" + std::string(8 << 20, 'b') + std::string(1, '\0');
}

std::string SmallFrames() {
  std::string s;
  for (int i = 0; s.size() < (8u << 20); ++i) {
    TStompFrame f("MESSAGE", {{"subscription", "s"}, {"message-id", std::to_string(i)}});
    f.SetContent(std::string_view("{\"properties\":{\"seqnum\":1,\"type\":\"updates\"},\"columns\":[],\"data\":[]}"));
    f.SaveTo(s);
  }
  return s;
}

void Ours(benchmark::State& state, const std::string& stream, size_t piece) {
  size_t frames = 0;
  for (auto _ : state) {
    TStompParser p;
    for (size_t i = 0; i < stream.size(); i += piece) {
      p.Write(stream.data() + i, uint32_t(std::min(piece, stream.size() - i)));
      while (auto f = p.Parse()) ++frames;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
  benchmark::DoNotOptimize(frames);
}

// The least any parser does: the bytes copied once and searched once.
void Floor(benchmark::State& state, const std::string& stream, size_t piece) {
  std::string held(stream.size(), '\0');
  size_t found = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < stream.size(); i += piece) {
      size_t n = std::min(piece, stream.size() - i);
      std::memcpy(held.data() + i, stream.data() + i, n);
      for (const char* p = held.data() + i; (p = static_cast<const char*>(std::memchr(p, 0, held.data() + i + n - p)));
           ++p)
        ++found;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
  benchmark::DoNotOptimize(found);
}

void BM_LongBody_Ours(benchmark::State& s) { static const std::string t = LongBody(); Ours(s, t, 4096); }
void BM_LongBody_Floor(benchmark::State& s) { static const std::string t = LongBody(); Floor(s, t, 4096); }
void BM_SmallFrames_Ours(benchmark::State& s) { static const std::string t = SmallFrames(); Ours(s, t, 65536); }
void BM_SmallFrames_Floor(benchmark::State& s) { static const std::string t = SmallFrames(); Floor(s, t, 65536); }
BENCHMARK(BM_LongBody_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongBody_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFrames_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFrames_Floor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"BM_LongBody", "Floor"}, {"BM_SmallFrames", "Floor"}});
}
