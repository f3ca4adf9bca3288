// The short hits at a position depend on the byte there and the next one
// only (short_tables.h): eight positions are tested with eight lookups of
// their pairs, and only those with hits are looked at further.
#include "matcher/short_scan.h"

#include <bit>

#include "matcher/byte_words.h"

namespace vorbask {
namespace {

void ReportAt(const ShortTables& tables, const uint8_t* buffer, int32_t n, int32_t i,
              HitReporter& reporter) {
  const uint8_t x = buffer[i];
  for (int32_t j = tables.oneStart[x]; j < tables.oneStart[x + 1]; ++j) {
    reporter.Hit(i, 1, tables.oneValues[j]);
  }
  const int32_t row = tables.pairRow[x];
  if (row < 0 || i + 1 == n) return;
  const int32_t pair = row * 256 + buffer[i + 1];
  for (int32_t j = tables.pairStart[pair]; j < tables.pairStart[pair + 1]; ++j) {
    reporter.Hit(i, 2, tables.pairValues[j]);
  }
}

}  // namespace

void ShortScan(const ShortTables& tables, const uint8_t* buffer, int32_t n, HitReporter& reporter) {
  const uint8_t* const pairHits = tables.pairHits.get();
  int32_t i = 0;
  for (; i < n - 8; i += 8) {  // the pairs of i .. i + 7 end by n - 1
    uint32_t withHits = 0;
    for (int k = 0; k < 8; ++k) withHits |= uint32_t{pairHits[LoadPair(buffer + i + k)]} << k;
    while (withHits != 0) {
      ReportAt(tables, buffer, n, i + std::countr_zero(withHits), reporter);
      withHits &= withHits - 1;
    }
  }
  for (; i < n; ++i) ReportAt(tables, buffer, n, i, reporter);
}

}  // namespace vorbask
