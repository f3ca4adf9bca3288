// A payload that the library detects, wrapped in a stack of compression
// filters, archives, bytes before and after, and cuts that the input chooses
// (tests/support/wrapped_payload.h), then scanned as `vorbask scan` scans a
// file. The verdict must be "detected", or "skipped" or "error" with a
// reason: never clean. tests/scan/wrapped_payload_test.cc checks the same
// over seeded random stacks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "scanner/engine_handle.h"
#include "scanner/file_scanner.h"
#include "support/wrapped_payload.h"
#include "support/wrapped_scan.h"

namespace {

using vorbask::testing::Choices;

// The choices, read from the input: one byte for a bound up to 256, two up
// to 65,536, four above; 0 once the input is used up.
class InputChoices : public Choices {
 public:
  InputChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Next(uint32_t bound) override {
    const size_t width = bound <= 0x100 ? 1 : bound <= 0x10000 ? 2 : 4;
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
    }
    return value % bound;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// An engine on the marker library, made once; the library file is written to
// a folder of its own and removed once loaded.
vorbask::tool::EngineHandle& Engine() {
  static std::optional<vorbask::tool::EngineHandle> engine = [] {
    std::error_code ignored;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vorbask-wrapped-fuzzer-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir, ignored);
    vorbask::testing::WriteMarkerLibrary(dir / "marker.vlb");
    std::string reason;
    auto made = vorbask::tool::EngineHandle::Create(
        vorbask::tool::LoadScanLibrary((dir / "marker.vlb").string(), false, &reason));
    std::filesystem::remove_all(dir, ignored);
    return made;
  }();
  if (!engine) {
    std::fprintf(stderr, "the marker library could not be loaded\n");
    std::abort();
  }
  return *engine;
}

constexpr int kMostLayers = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputChoices choices(data, size);
  const std::vector<uint8_t> payload = vorbask::testing::MarkerPayload(&choices);
  const vorbask::testing::WrappedPayload wrapped =
      vorbask::testing::WrapPayload(payload, kMostLayers, &choices);
  vorbask::tool::ScanContext context{Engine(), {}};
  const vorbask::tool::FileResult result = vorbask::testing::ScanAsFile(wrapped.bytes, &context);
  // VORBASK_WRAPPED_OUT=FILE: the stack's bytes to FILE, its recipe and
  // verdict to standard error, for a look at one input.
  if (const char* out = std::getenv("VORBASK_WRAPPED_OUT")) {
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(wrapped.bytes.data()),
               static_cast<std::streamsize>(wrapped.bytes.size()));
    std::fprintf(stderr, "%s: status %d, %zu members\n", wrapped.recipe.c_str(),
                 static_cast<int>(vorbask::tool::OverallStatus(result)), result.members.size());
  }
  const std::string broken = vorbask::testing::BrokenPromise(result);
  if (!broken.empty()) {
    std::fprintf(stderr, "%s: %s\n", broken.c_str(), wrapped.recipe.c_str());
    std::abort();
  }
  return 0;
}
