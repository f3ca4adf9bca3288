// Reads one expression of the rule language from a token cursor.
#ifndef VORBASK_LANG_EXPRESSION_PARSER_H_
#define VORBASK_LANG_EXPRESSION_PARSER_H_

#include "lang/syntax.h"
#include "lang/token_cursor.h"

namespace vorbask::lang {

// Deepest nesting of an expression (parentheses, calls, `not`, minus signs).
inline constexpr int kMaxExpressionNesting = 256;

// The expression at the cursor. On a syntax error the cursor's statement has
// failed and the result is incomplete.
Expr ParseExpression(TokenCursor& in);

}  // namespace vorbask::lang

#endif  // VORBASK_LANG_EXPRESSION_PARSER_H_
