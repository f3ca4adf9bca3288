// The short pass: every hit of the one- and two-byte patterns, by position.
#ifndef VORBASK_MATCHER_SHORT_SCAN_H_
#define VORBASK_MATCHER_SHORT_SCAN_H_

#include <cstdint>

#include "matcher/hit_reporter.h"
#include "matcher/short_tables.h"

namespace vorbask {

void ShortScan(const ShortTables& tables, const uint8_t* buffer, int32_t n, HitReporter& reporter);

}  // namespace vorbask

#endif  // VORBASK_MATCHER_SHORT_SCAN_H_
