// SHA-256 throughput over 8 MiB held in memory (8 pieces of a setup's second
// block), with the portable code and with the processor's SHA instructions:
// MB/s of data hashed. What checking a setup costs per byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mixed_corpus.hpp"
#include "vsk/sha256.hpp"

namespace {

constexpr std::size_t kDataSize = 8u << 20;

const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = vsk::bench::MakeMixedCorpus(kDataSize);
  return data;
}

void RunSha256(benchmark::State& state, vsk::Sha256Code code) {
  if (code == vsk::Sha256Code::kFastest && !vsk::HaveShaInstructions()) {
    state.SkipWithError("this processor has no SHA instructions");
    return;
  }
  const std::vector<std::uint8_t>& data = Data();
  for (auto _ : state) {
    vsk::Sha256 hash(code);
    hash.Update(data);
    benchmark::DoNotOptimize(hash.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Sha256Portable(benchmark::State& state) {
  RunSha256(state, vsk::Sha256Code::kPortable);
}

void BM_Sha256ShaInstructions(benchmark::State& state) {
  RunSha256(state, vsk::Sha256Code::kFastest);
}

}  // namespace

BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256ShaInstructions)->Unit(benchmark::kMillisecond);
