// One size of the scale benchmark (bench/scale_bench.py), the peer: the
// same steps as ours with Hyperscan (block mode, literals, each pattern
// reported once per scan, as ours notes a signature found or not).
//
// Usage: scale_hyperscan compile LITS DATABASE
//   Compiles the literals of LITS (`id flags hex` a line; flags `i` caseless,
//   `c` exact case) and writes the serialised database: the build from
//   source. Prints the time; the caller reads the peak memory.
// Usage: scale_hyperscan scan DATABASE CORPUS [RUNS]
//   Deserialises the database and allocates its scratch (timed: the first
//   handle; the growth of the resident set and of its peak across it is
//   its memory), then scans CORPUS RUNS times (default 3), printing the
//   fastest run.
//
// Prints one line of key=value pairs, as scale_probe does.
#include <hs/hs.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "process_stats.h"

namespace {

using vorbask::bench::ReadWhole;
using vorbask::bench::ResetPeak;
using vorbask::bench::SecondsSince;
using vorbask::bench::StatusMib;

struct Literals {
  std::vector<std::string> bytes;
  std::vector<unsigned> flags;
  std::vector<unsigned> ids;
};

bool ReadLiterals(const char* path, Literals* literals) {
  std::ifstream in(path);
  std::string flags, hex;
  unsigned id = 0;
  while (in >> id >> flags >> hex) {
    std::string pattern;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      pattern.push_back(static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    literals->bytes.push_back(std::move(pattern));
    literals->flags.push_back(HS_FLAG_SINGLEMATCH | (flags == "i" ? HS_FLAG_CASELESS : 0u));
    literals->ids.push_back(id);
  }
  return !literals->bytes.empty();
}

int Compile(const char* lits, const char* databasePath) {
  Literals literals;
  if (!ReadLiterals(lits, &literals)) {
    std::fprintf(stderr, "cannot read literals from %s\n", lits);
    return 2;
  }
  std::vector<const char*> pointers;
  std::vector<size_t> lengths;
  for (const std::string& pattern : literals.bytes) {
    pointers.push_back(pattern.data());
    lengths.push_back(pattern.size());
  }
  hs_database_t* database = nullptr;
  hs_compile_error_t* error = nullptr;
  const auto start = std::chrono::steady_clock::now();
  if (hs_compile_lit_multi(pointers.data(), literals.flags.data(), literals.ids.data(),
                           lengths.data(), static_cast<unsigned>(pointers.size()), HS_MODE_BLOCK,
                           nullptr, &database, &error) != HS_SUCCESS) {
    std::fprintf(stderr, "compile failed: %s\n", error ? error->message : "?");
    hs_free_compile_error(error);
    return 2;
  }
  const double compileSeconds = SecondsSince(start);
  char* serialised = nullptr;
  size_t size = 0;
  if (hs_serialize_database(database, &serialised, &size) != HS_SUCCESS) return 2;
  std::ofstream(databasePath, std::ios::binary)
      .write(serialised, static_cast<std::streamsize>(size));
  std::free(serialised);
  hs_free_database(database);
  std::printf("build_s=%.3f database_mib=%.1f\n", compileSeconds,
              static_cast<double>(size) / 1048576.0);
  return 0;
}

int CountMatch(unsigned, unsigned long long, unsigned long long, unsigned, void* context) {
  ++*static_cast<uint64_t*>(context);
  return 0;
}

int Scan(const char* databasePath, const char* corpusPath, int runs) {
  std::vector<char> serialised;
  if (!ReadWhole(databasePath, &serialised)) return 2;
  ResetPeak();
  const double before = StatusMib("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  hs_database_t* database = nullptr;
  hs_scratch_t* scratch = nullptr;
  if (hs_deserialize_database(serialised.data(), serialised.size(), &database) != HS_SUCCESS ||
      hs_alloc_scratch(database, &scratch) != HS_SUCCESS) {
    std::fprintf(stderr, "cannot load %s\n", databasePath);
    return 2;
  }
  const double createSeconds = SecondsSince(start);
  const double peak = StatusMib("VmHWM") - before;
  const double resident = StatusMib("VmRSS") - before;
  std::vector<char> corpus;
  if (!ReadWhole(corpusPath, &corpus)) return 2;
  double best = 1e300;
  uint64_t matches = 0;
  for (int run = 0; run < runs; ++run) {
    matches = 0;
    const auto scanStart = std::chrono::steady_clock::now();
    hs_scan(database, corpus.data(), static_cast<unsigned>(corpus.size()), 0, scratch, CountMatch,
            &matches);
    best = std::min(best, SecondsSince(scanStart));
  }
  hs_free_scratch(scratch);
  hs_free_database(database);
  std::printf(
      "create_s=%.4f first_peak_mib=%.1f first_resident_mib=%.1f search_mbs=%.1f "
      "matches=%llu\n",
      createSeconds, peak, resident, static_cast<double>(corpus.size()) / best / 1e6,
      static_cast<unsigned long long>(matches));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "compile") == 0) return Compile(argv[2], argv[3]);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "scan") == 0) {
    return Scan(argv[2], argv[3], argc > 4 ? std::max(1, std::atoi(argv[4])) : 3);
  }
  std::fprintf(stderr,
               "usage: scale_hyperscan compile LITS DATABASE | scan DATABASE CORPUS [RUNS]\n");
  return 2;
}
