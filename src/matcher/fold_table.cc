/*
 * Compile-time checks that the case fold table maps bytes as the matcher expects.
 */
#include "matcher/fold_table.h"

namespace vorbask {
static_assert(UpperFoldTable['a'] == 'A' && UpperFoldTable['z'] == 'Z');
// Upper-case letters and bytes above 0x7F, such as 0xE4, fold to themselves.
static_assert(UpperFoldTable['A'] == 'A' && UpperFoldTable[0xE4] == 0xE4);
}  // namespace vorbask
