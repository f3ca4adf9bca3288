// The shared benchmark workload as the matcher's programs read it: the data
// folder, the signatures of a set, and their registration the way the scan
// engine registers signatures (the bytes, plus their UTF-16LE form for
// signatures flagged `w`, with the signature's index as value).
#ifndef VORBASK_BENCH_WORKLOAD_H_
#define VORBASK_BENCH_WORKLOAD_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorbask::bench {

using Bytes = std::vector<uint8_t>;

// VORBASK_BENCH_DATA, default /tmp/bench-data.
inline std::string DataFolder() {
  const char* folder = std::getenv("VORBASK_BENCH_DATA");
  return folder != nullptr ? folder : "/tmp/bench-data";
}

inline Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline Bytes Utf16Le(const Bytes& bytes) {
  Bytes wide;
  for (const uint8_t b : bytes) wide.insert(wide.end(), {b, 0});
  return wide;
}

struct Signature {
  Bytes bytes;
  bool caseSensitive = false;
  bool wide = false;
};

// The signatures of set `name` (NAME.sigs.tsv: id, flags, hex bytes), in the
// order of the file, whose ids are their line numbers; none when the file is
// missing. Exits with 2 when an id is out of order.
inline std::vector<Signature> LoadSignatures(const std::string& name) {
  std::vector<Signature> signatures;
  std::ifstream sigs(DataFolder() + "/" + name + ".sigs.tsv");
  std::string line;
  while (std::getline(sigs, line)) {
    std::istringstream fields(line);
    long id = 0;
    std::string flags, hex;
    if (!(fields >> id >> flags >> hex)) continue;
    if (id != static_cast<long>(signatures.size())) {
      std::fprintf(stderr, "%s: ids out of order\n", name.c_str());
      std::exit(2);
    }
    signatures.push_back({FromHex(hex), flags[0] == 'c', flags.find('w') != std::string::npos});
  }
  return signatures;
}

// Calls add(bytes, caseSensitive, value) for every form of every signature;
// stops at the first call that returns false, and returns false then.
template <typename Add>
bool RegisterSignatures(const std::vector<Signature>& signatures, Add add) {
  for (size_t i = 0; i < signatures.size(); ++i) {
    const Signature& s = signatures[i];
    const auto value = static_cast<int32_t>(i);
    if (!add(s.bytes, s.caseSensitive, value)) return false;
    if (s.wide && !add(Utf16Le(s.bytes), s.caseSensitive, value)) return false;
  }
  return true;
}

}  // namespace vorbask::bench

#endif  // VORBASK_BENCH_WORKLOAD_H_
