// Library files made from the shared workload's signature sets, as the
// benchmarks of the exported interface load them: signature i of set NAME
// with reportable rule i, "sig(i)", named "pI" (a library of that many
// detections, each firing when its signature occurs).
#ifndef VORBASK_BENCH_WORKLOAD_LIBRARY_H_
#define VORBASK_BENCH_WORKLOAD_LIBRARY_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "library/format.h"
#include "library/writer.h"
#include "rules/opcodes.h"
#include "workload.h"

namespace vorbask::bench {

// Writes the library file of set `name` to /tmp/vorbask-PURPOSE-NAME.vlb and
// yields its path; empty when the set is missing or the file cannot be
// written.
inline std::string WriteWorkloadLibrary(const std::string& name, const std::string& purpose) {
  const std::vector<Signature> signatures = LoadSignatures(name);
  if (signatures.empty()) return {};
  ContainerSource source;
  for (size_t i = 0; i < signatures.size(); ++i) {
    const Signature& s = signatures[i];
    const auto id = static_cast<uint32_t>(i);
    const uint32_t flags =
        (s.caseSensitive ? SIG_FLAG_MATCH_CASE : 0) | (s.wide ? SIG_FLAG_UTF16 : 0);
    source.signatures.push_back({id, flags, 0, 0, s.bytes, {}});
    vorbask::Bytes code(8);
    WriteLe32(code.data(), static_cast<uint32_t>(OP_SIG));
    WriteLe32(code.data() + 4, id);
    const std::string ruleName = "p" + std::to_string(i);
    source.rules.push_back(
        {id, RULE_FLAG_REPORTABLE, vorbask::Bytes(ruleName.begin(), ruleName.end()), code});
  }
  const vorbask::Bytes file = PackLibrary(BuildContainer(source));
  const std::string path = "/tmp/vorbask-" + purpose + "-" + name + ".vlb";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return {};
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  return std::fclose(out) == 0 && written ? path : std::string();
}

}  // namespace vorbask::bench

#endif  // VORBASK_BENCH_WORKLOAD_LIBRARY_H_
