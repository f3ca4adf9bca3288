// What the property test and the fuzz target of wrapped payloads share: a
// library that detects one marker, a payload that holds it, and the scan of
// some bytes as `vorbask scan` scans a file, judged against its promise.
#ifndef VORBASK_TESTS_SUPPORT_WRAPPED_SCAN_H_
#define VORBASK_TESTS_SUPPORT_WRAPPED_SCAN_H_

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "scanner/file_scanner.h"
#include "support/wrapped_payload.h"

namespace vorbask::testing {

// Writes a library with one rule, "Marker", detecting kWrappedMarker.
void WriteMarkerLibrary(const std::filesystem::path& path);

inline constexpr char kWrappedMarker[] = "VORBASK-WRAPPED-PAYLOAD-MARKER";

// The marker between noise of sizes (up to 600 bytes) and content that
// choices picks.
std::vector<uint8_t> MarkerPayload(Choices* choices);

// The result of scanning bytes as a file of that content, with the tool's
// default archive settings.
tool::FileResult ScanAsFile(std::span<const uint8_t> bytes, tool::ScanContext* context);

// Empty when result keeps the promise (detected, or skipped or failed with
// a reason); otherwise what is wrong ("clean", "error without a reason").
std::string BrokenPromise(const tool::FileResult& result);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_SUPPORT_WRAPPED_SCAN_H_
