// The promise of `vorbask scan`: a file that holds a detected payload,
// however it is wrapped and damaged, is reported as detected, or as not
// scanned whole with the reason, never as clean. Random stacks of
// compression filters, archives, bytes before and after, and cuts
// (support/wrapped_payload.h), from a fixed seed; fuzz/
// wrapped_payload_fuzzer.cc checks the same on stacks that the fuzzer
// chooses.
#include "support/wrapped_payload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_walker.h"
#include "scanner/engine_handle.h"
#include "scanner/file_scanner.h"
#include "support/temp_dir.h"
#include "support/wrapped_scan.h"

namespace vorbask::testing {
namespace {

class SeededChoices : public Choices {
 public:
  explicit SeededChoices(uint32_t seed) : random_(seed) {}
  uint32_t Next(uint32_t bound) override {
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_);
  }

 private:
  std::mt19937 random_;
};

// Each case has a seed of its own, so that a failing one is run again alone:
// VORBASK_WRAPPED_SEED=N runs case N only, and with VORBASK_WRAPPED_OUT=FILE
// writes its bytes there and the library to FILE.vlb, for `vorbask scan` to
// show.
constexpr uint32_t kFirstSeed = 20261215;
constexpr int kCases = 1500;
constexpr int kMostLayers = 4;

TEST(WrappedPayload, IsDetectedOrNotCleanWithAReasonNeverClean) {
  if (!archive::ArchiveSupportBuilt()) GTEST_SKIP() << "built without archive support";
  const TempDir dir;
  WriteMarkerLibrary(dir.path() / "marker.vlb");
  std::string reason;
  const tool::ScanLibraryPtr library =
      tool::LoadScanLibrary((dir.path() / "marker.vlb").string(), false, &reason);
  ASSERT_NE(library, nullptr) << reason;
  std::optional<tool::EngineHandle> engine = tool::EngineHandle::Create(library);
  ASSERT_TRUE(engine);
  tool::ScanContext context{*engine, {}};

  uint32_t first = kFirstSeed;
  int count = kCases;
  if (const char* seed = std::getenv("VORBASK_WRAPPED_SEED")) {
    first = static_cast<uint32_t>(std::stoul(seed));
    count = 1;
  }
  std::vector<std::string> broken;
  for (int i = 0; i < count; ++i) {
    const uint32_t seed = first + static_cast<uint32_t>(i);
    SeededChoices choices(seed);
    const std::vector<uint8_t> payload = MarkerPayload(&choices);
    const WrappedPayload wrapped = WrapPayload(payload, kMostLayers, &choices);
    if (const char* out = std::getenv("VORBASK_WRAPPED_OUT"); out != nullptr && count == 1) {
      std::ofstream(out, std::ios::binary)
          .write(reinterpret_cast<const char*>(wrapped.bytes.data()),
                 static_cast<std::streamsize>(wrapped.bytes.size()));
      WriteMarkerLibrary(std::string(out) + ".vlb");
    }
    const std::string what = BrokenPromise(ScanAsFile(wrapped.bytes, &context));
    if (!what.empty()) {
      broken.push_back("seed " + std::to_string(seed) + ": " + what + ": " + wrapped.recipe);
    }
  }
  std::string list;
  for (const std::string& line : broken) list += "\n  " + line;
  EXPECT_TRUE(broken.empty()) << broken.size() << " of " << count
                              << " wrapped payloads broke the promise:" << list;
}

}  // namespace
}  // namespace vorbask::testing
