// Reads the tokens of one source file into declarations and settings.
#ifndef VORBASK_LANG_PARSER_H_
#define VORBASK_LANG_PARSER_H_

#include <vector>

#include "lang/diagnostics.h"
#include "lang/lexer.h"
#include "lang/syntax.h"

namespace vorbask::lang {

// Appends what the file declares to unit. A statement with a syntax error is
// reported and skipped up to its ';', and parsing goes on with the next one.
void ParseFile(TokenStream& tokens, SourceUnit& unit, Diagnostics& diagnostics);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_PARSER_H_
