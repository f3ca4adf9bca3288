// What the SHA-256 digest of a library file costs per byte, on each block
// function this processor runs ("portable", and "processor" where it has the
// SHA instructions): every handle created digests the whole library file to
// find the tables it may share, so a later handle of a library of a few MiB
// costs about this much. Sizes of 4 KiB, 64 KiB and 4 MiB (a library of
// 50,000 signatures is about 3.5 MiB); throughput in bytes_per_second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/sha256_blocks.h"

namespace vorbask {
namespace {

std::vector<uint8_t> PseudoRandomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t seed = 0x9E3779B9u;
  for (uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

void BM_Digest(benchmark::State& state, Sha256BlockFunction blocks) {
  const std::vector<uint8_t> bytes = PseudoRandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(Sha256Using(blocks, bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

void RegisterAll() {
  struct Form {
    const char* name;
    Sha256BlockFunction blocks;
  };
  const Form forms[] = {{"portable", &Sha256BlocksPortable},
                        {"processor", Sha256BlocksOfProcessor()}};
  for (const Form& form : forms) {
    if (form.blocks == nullptr) continue;
    benchmark::RegisterBenchmark((std::string("Digest/") + form.name).c_str(), BM_Digest,
                                 form.blocks)
        ->Arg(4 << 10)
        ->Arg(64 << 10)
        ->Arg(4 << 20);
  }
}

}  // namespace
}  // namespace vorbask

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vorbask::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
