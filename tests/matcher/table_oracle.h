// The long-pattern tables of a built index read back as the plain SHIFT and
// HASH tables define them (pattern_search.cc), for tests that check the
// compact forms of long_tables.h against those definitions.
#ifndef VORBASK_TESTS_MATCHER_TABLE_ORACLE_H_
#define VORBASK_TESTS_MATCHER_TABLE_ORACLE_H_

#include <cstdint>

#include "matcher/pattern_index.h"

namespace vorbask::testing {

// Whether the index holds long-pattern tables.
bool HasLongTables(const PatternIndex& index);

// The SHIFT value of a key, for a built index with long patterns searched by
// the window (only the window search builds the table; on the baseline path
// it always does). Read from the search's table, which long_tables.h
// explains the differences of.
int32_t ShiftAt(const PatternIndex& index, uint32_t key);

// The HASH value of a key: the number of sorted long patterns whose first
// block's key is below it. The search's own form of HASH (long_tables.h)
// finds the same runs.
int32_t HashAt(const PatternIndex& index, uint32_t key);

}  // namespace vorbask::testing

#endif  // VORBASK_TESTS_MATCHER_TABLE_ORACLE_H_
