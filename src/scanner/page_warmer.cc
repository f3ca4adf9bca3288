#include "scanner/page_warmer.h"

#include <algorithm>
#include <system_error>

#include "base/assertion.h"
#include "platform/mapped_file.h"

namespace vorbask::tool {

PageWarmer::PageWarmer(std::span<const uint8_t> bytes, int helpers) : bytes_(bytes) {
  VORBASK_ASSERT(helpers >= 0);
  helpers_.reserve(static_cast<size_t>(helpers));
  for (int i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
      break;  // no thread to be had: the scan pays the touches itself
    }
  }
}

void PageWarmer::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
}

void PageWarmer::Help() {
  const size_t pieces = (bytes_.size() + kPiece - 1) / kPiece;
  uint8_t sum = 0;
  while (!stop_.load(std::memory_order_relaxed)) {
    const size_t piece = next_.fetch_add(1, std::memory_order_relaxed);
    if (piece >= pieces) break;
    const size_t begin = piece * kPiece;
    const size_t end = std::min(bytes_.size(), begin + kPiece);
    // The page tables in one go, then one read per page (the volatile read is
    // what the compiler must keep): helpers that fault the pages in by
    // touching alone contend with one another in the kernel.
    platform::FillPageTables(bytes_.subspan(begin, end - begin));
    for (size_t at = begin; at < end; at += kPage) {
      sum = static_cast<uint8_t>(sum + *static_cast<const volatile uint8_t*>(&bytes_[at]));
    }
    touched_.fetch_add(1, std::memory_order_relaxed);
  }
  (void)sum;
}

}  // namespace vorbask::tool
