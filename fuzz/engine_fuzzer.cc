// The scan engine with a fuzzer-chosen library and buffers: everything the
// scanning exports do, minus the file system (library_input.h tells the
// input's layout). Whatever the library, building the handle must succeed
// when the container parses, and every scan must: mark exactly the
// signatures whose pattern (or its UTF-16 form, where flagged) occurs in the
// buffer, as a naive search finds them; report as many detections as it
// counts, each with level 1 or 2 and no more than the rules that fired;
// give the same through the UTF-16 callback, and again when the buffer is
// scanned a second time; and an engine over the same tables whose pass lists
// hold one entry (so that its passes overflow them and take the exact way
// through every rule) must fire the same rules with the same values.
//
// Building an engine costs far more than a scan, and mutations often leave
// the library alone: the handles of recent libraries are kept and scan the
// buffers of later inputs too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/report.h"
#include "api/scan_driver.h"
#include "api/scan_handle.h"
#include "library/signature_library.h"
#include "library_input.h"
#include "matcher/fold_table.h"
#include "platform/platform.h"

namespace {

using vorbask::Bytes;

constexpr size_t kCachedHandles = 16;

void Require(bool condition) {
  if (!condition) std::abort();
}

// What a scan delivered: per detection its level and its name as the bytes
// of its ANSI form, or as the low bytes of its UTF-16 units.
struct Delivered {
  std::vector<std::pair<int32_t, std::string>> detections;
  int32_t fired = 0;
  int32_t reported = 0;
  bool operator==(const Delivered&) const = default;
};

void VORBASK_CALL RecordA(int32_t level, const char* name, uintptr_t user) {
  reinterpret_cast<Delivered*>(user)->detections.emplace_back(level, name != nullptr ? name : "");
}

void VORBASK_CALL RecordW(int32_t level, const VorbaskWideChar* name, uintptr_t user) {
  std::string low;
  for (; *name != 0; ++name) low.push_back(static_cast<char>(*name));
  reinterpret_cast<Delivered*>(user)->detections.emplace_back(level, std::move(low));
}

Delivered Scan(vorbask::ScanHandle& handle, const Bytes& buffer, bool wide) {
  Delivered delivered;
  vorbask::ReportContext context;
  if (wide) {
    context.callbackW = RecordW;
  } else {
    context.callbackA = RecordA;
  }
  context.userValue = reinterpret_cast<uintptr_t>(&delivered);
  context.wideNames = &handle.wideNames;
  delivered.fired = vorbask::ScanHandleScanBuffer(&handle, buffer.data(),
                                                  static_cast<uint32_t>(buffer.size()), &context);
  delivered.reported = context.reportCount;
  return delivered;
}

bool ContainsWithCase(const Bytes& buffer, const uint8_t* pattern, size_t length, bool exact) {
  if (length == 0 || length > buffer.size()) return false;
  for (size_t at = 0; at + length <= buffer.size(); ++at) {
    size_t i = 0;
    while (i < length && (exact ? buffer[at + i] == pattern[i]
                                : vorbask::kUpperFoldTable[buffer[at + i]] ==
                                      vorbask::kUpperFoldTable[pattern[i]])) {
      ++i;
    }
    if (i == length) return true;
  }
  return false;
}

// Whether the engine must find the signature in buffer.
bool Occurs(const vorbask::SignatureLibrary& library, const vorbask::SignatureRecord& signature,
            const Bytes& buffer) {
  if (signature.patternLength == 0) return false;
  const bool exact = (signature.flags & vorbask::SIG_FLAG_MATCH_CASE) != 0;
  const uint8_t* const pattern = library.Pattern(signature);
  if (ContainsWithCase(buffer, pattern, signature.patternLength, exact)) return true;
  if ((signature.flags & vorbask::SIG_FLAG_UTF16) == 0) return false;
  const auto length = static_cast<int32_t>(signature.patternLength);
  std::vector<char16_t> units(signature.patternLength + 16);
  const int32_t count =
      vorbask::platform::AnsiToUtf16(reinterpret_cast<const char*>(pattern), length, units.data(),
                                     static_cast<int32_t>(units.size()));
  Bytes wide;
  for (int32_t i = 0; i < count; ++i) {
    wide.push_back(static_cast<uint8_t>(units[static_cast<size_t>(i)]));
    wide.push_back(static_cast<uint8_t>(units[static_cast<size_t>(i)] >> 8));
  }
  return ContainsWithCase(buffer, wide.data(), wide.size(), exact);
}

void CheckScan(vorbask::ScanHandle& handle, const Bytes& buffer) {
  const Delivered ansi = Scan(handle, buffer, false);
  Require(ansi.fired >= 0);
  Require(ansi.reported == static_cast<int32_t>(ansi.detections.size()));
  Require(ansi.reported <= ansi.fired);
  for (const auto& [level, name] : ansi.detections) Require(level == 1 || level == 2);
  const auto& signatures = handle.library->signatures;
  for (size_t i = 0; i < signatures.size(); ++i) {
    Require((handle.engine->signatureHits[i] == 1) ==
            Occurs(*handle.library, signatures[i], buffer));
  }

  Delivered wide = Scan(handle, buffer, true);
  Require(wide.fired == ansi.fired && wide.reported == ansi.reported);
  for (size_t i = 0; i < wide.detections.size(); ++i) {
    Require(wide.detections[i].first == ansi.detections[i].first);
    // Names of ASCII letters come through the conversion unchanged.
    const std::string& name = ansi.detections[i].second;
    if (std::all_of(name.begin(), name.end(), [](char c) { return c > 0; })) {
      Require(wide.detections[i].second == name);
    }
  }
  Require(Scan(handle, buffer, false) == ansi);
}

// The rules that fired in engine's last pass, with their values.
std::vector<std::pair<int32_t, double>> FiredRules(const vorbask::ScanEngine& engine) {
  std::vector<std::pair<int32_t, double>> fired;
  vorbask::ScanEngineForEachFiredRule(
      engine, [&](int32_t index, double value) { fired.emplace_back(index, value); });
  return fired;
}

// The buffer, then one byte (what the overflowing pass set must be cleared),
// then the buffer again, through both engines.
void CheckTinyLists(vorbask::ScanHandle& handle, const Bytes& buffer) {
  const vorbask::ScanEnginePtr tiny = vorbask::ScanEngineCreate(handle.engine->tables, 1);
  Require(tiny != nullptr);
  const Bytes oneByte = {buffer[0]};
  for (const Bytes* scanned : {&buffer, &oneByte, &buffer}) {
    const auto length = static_cast<uint32_t>(scanned->size());
    const int32_t fired = vorbask::ScanEngineRunPass(handle.engine.get(), scanned->data(), length);
    Require(vorbask::ScanEngineRunPass(tiny.get(), scanned->data(), length) == fired);
    Require(FiredRules(*tiny) == FiredRules(*handle.engine));
  }
}

// The handle of a container that parses, built once for recent ones; null
// for one that does not parse.
vorbask::ScanHandle* CachedHandle(const Bytes& container) {
  // Keyed by the bytes as a string: g++ 12 at -O3 misreads the bounds of a
  // vector's three-way comparison and warns.
  static std::map<std::string, std::unique_ptr<vorbask::ScanHandle>> cache;
  std::string key(container.begin(), container.end());
  if (auto found = cache.find(key); found != cache.end()) return found->second.get();
  vorbask::SignatureLibraryPtr library =
      vorbask::SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
  if (library == nullptr) return nullptr;
  if (cache.size() >= kCachedHandles) cache.clear();
  auto handle = std::make_unique<vorbask::ScanHandle>();
  Require(vorbask::ScanHandleBuild(handle.get(), std::move(library)));
  return cache.emplace(std::move(key), std::move(handle)).first->second.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const auto input = vorbask::fuzz::ReadLibraryInput(data, size);
  if (!input) return 0;
  vorbask::ScanHandle* const handle = CachedHandle(input->container);
  if (handle == nullptr) return 0;
  for (const Bytes& buffer : input->buffers) {
    CheckScan(*handle, buffer);
    if (!buffer.empty()) CheckTinyLists(*handle, buffer);
  }
  return 0;
}
