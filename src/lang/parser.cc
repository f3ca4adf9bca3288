// A recursive-descent parser of statements (the grammar is in
// docs/rules.md); expressions are read by the expression parser. The first
// syntax error of a statement is reported and fails the statement (see the
// token cursor); the parser then resumes at the next ';' or at the next word
// that can only start a statement, so that one run reports the errors of
// every statement without a cascade of follow-on messages. A word that is
// not what the place allows is compared with the words that it does allow,
// for a "did you mean" in the message.
#include "lang/parser.h"

#include <algorithm>

#include "lang/build_time.h"
#include "lang/expression_parser.h"
#include "lang/suggestion.h"
#include "lang/token_cursor.h"
#include "lang/vocabulary.h"
#include "library/format.h"

namespace vorbask::lang {
namespace {

// Whether token b follows token a with nothing in between.
bool Touches(const Token& a, const Token& b) {
  return a.at.file == b.at.file && a.at.offset + a.text.size() == b.at.offset;
}

class Parser {
 public:
  Parser(TokenStream& tokens, SourceUnit& unit, Diagnostics& diagnostics)
      : in_(tokens, diagnostics), unit_(unit) {}

  void Run() {
    while (!in_.At(TokenKind::kEnd)) {
      const size_t start = in_.position();
      in_.StartStatement();
      Statement();
      if (in_.failed()) Recover(start);
    }
  }

 private:
  // A declaration keyword counts only with its id after it (rule(5) is an
  // expression).
  bool AtStatementStart() const {
    if (in_.AtWord(kSignatureWord) || in_.AtWord(kRuleWord))
      return in_.Peek(1).kind == TokenKind::kNumber;
    return in_.AtWord(kFillWord) || AtSettingWord();
  }

  bool AtSettingWord() const {
    return in_.At(TokenKind::kWord) && FindSettingWord(in_.Peek().text) != nullptr;
  }

  // Skips the rest of a failed statement: up to and including its ';', or up
  // to the next statement, whichever comes first; always past `start`.
  void Recover(size_t start) {
    if (in_.position() == start) in_.Advance();
    while (!in_.At(TokenKind::kEnd) && !AtStatementStart()) {
      if (in_.Advance().kind == TokenKind::kSemicolon) return;
    }
  }

  void EndStatement() { in_.Expect(TokenKind::kSemicolon, "';'"); }

  // The word next as it was typed: joined with the hyphenated parts that
  // touch it (utf-16, exact-Case), which the lexer reads as a subtraction.
  std::string TypedWord() const {
    std::string word = in_.Peek().text;
    for (size_t k = 0; in_.Peek(k + 1).kind == TokenKind::kMinus; k += 2) {
      const Token& minus = in_.Peek(k + 1);
      const Token& part = in_.Peek(k + 2);
      if (!Touches(in_.Peek(k), minus) || !Touches(minus, part) ||
          (part.kind != TokenKind::kWord && part.kind != TokenKind::kNumber)) {
        break;
      }
      word += "-" + part.text;
    }
    return word;
  }

  // ---- statements

  void Statement() {
    if (in_.AtWord(kSignatureWord)) return Signature();
    if (in_.AtWord(kRuleWord)) return Rule();
    if (in_.AtWord(kFillWord)) return FillStatement();
    if (AtSettingWord()) return SettingStatement();
    const std::string hint =
        in_.At(TokenKind::kWord) ? DidYouMean(TypedWord(), StatementWords()) : "";
    in_.FailExpected("a signature, a rule or a setting", hint);
  }

  // The keyword, the id and the optional name of a signature or a rule; the
  // name is any word that is not reserved (and not the start of a hyphenated
  // word, which is a mistyped attribute).
  template <typename Decl>
  void DeclarationHead(Decl& decl, const std::string& idWhat) {
    decl.at = in_.Advance().at;
    decl.idAt = in_.Peek().at;
    if (const auto id = in_.U32(idWhat)) decl.id = *id;
    if (in_.failed() || !in_.At(TokenKind::kWord) || IsReservedWord(in_.Peek().text) ||
        TypedWord() != in_.Peek().text) {
      return;
    }
    decl.nameAt = in_.Peek().at;
    decl.name = in_.Advance().text;
  }

  // Notes an attribute; a second one of the same kind is an error.
  bool Once(bool& seen, const Token& word) {
    if (seen) in_.Fail(word.at, "'" + word.text + "' is given twice");
    seen = true;
    return !in_.failed();
  }

  // Fails on a word that is not an attribute of a `kind`: a mistyped
  // attribute, a reserved word, or a second name.
  void NotAnAttribute(std::span<const std::string_view> attributes, const std::string& kind,
                      const std::string& secondName) {
    const Token& word = in_.Peek();
    const std::string typed = TypedWord();
    const std::string hint = DidYouMean(typed, attributes);
    if (!hint.empty()) return in_.Fail(word.at, "unknown attribute '" + typed + "'" + hint);
    if (IsReservedWord(word.text)) {
      return in_.Fail(word.at,
                      "'" + word.text + "' is a reserved word, not an attribute of a " + kind);
    }
    in_.Fail(word.at, "unexpected name '" + typed + "': " + secondName);
  }

  void Signature() {
    SignatureDecl decl;
    DeclarationHead(decl, "a signature id");
    SignatureAttributes(decl);
    in_.Expect(TokenKind::kAssign, "'=' and the pattern");
    decl.patternAt = in_.Peek().at;
    decl.pattern = in_.Bytes("the pattern");
    EndStatement();
    Finish(std::move(decl), unit_.signatures);
  }

  void SignatureAttributes(SignatureDecl& decl) {
    bool exactCase = false, utf16 = false, aux = false, flags = false, r1 = false, r2 = false,
         duplicate = false;
    while (!in_.failed() && in_.At(TokenKind::kWord)) {
      const Token& word = in_.Peek();
      if (word.text == kExactCaseWord) {
        if (Once(exactCase, in_.Advance())) decl.flags |= SIG_FLAG_MATCH_CASE;
      } else if (word.text == kUtf16Word) {
        if (Once(utf16, in_.Advance())) decl.flags |= SIG_FLAG_UTF16;
      } else if (word.text == kAuxWord) {
        if (Once(aux, in_.Advance())) decl.aux = in_.Bytes("the aux bytes");
      } else if (word.text == kFlagsWord) {
        if (Once(flags, in_.Advance())) decl.flags |= in_.U32("the flag bits").value_or(0);
      } else if (word.text == kReserved1Word) {
        if (Once(r1, in_.Advance())) decl.reserved1 = in_.U32("reserved1").value_or(0);
      } else if (word.text == kReserved2Word) {
        if (Once(r2, in_.Advance())) decl.reserved2 = in_.U32("reserved2").value_or(0);
      } else if (word.text == kDuplicateIdWord) {
        if (Once(duplicate, in_.Advance())) decl.duplicateId = true;
      } else {
        NotAnAttribute(kSignatureAttributeWords, "signature", "a signature has one name");
      }
    }
  }

  void Rule() {
    RuleDecl decl;
    DeclarationHead(decl, "a rule id");
    if (!in_.failed() && in_.At(TokenKind::kString)) decl.storedName = in_.Advance().bytes;
    RuleAttributes(decl);
    if (in_.failed()) return Finish(std::move(decl), unit_.rules);
    decl.bodyAt = in_.Peek().at;
    if (in_.AcceptWord(kCodeWord)) {
      decl.bodyAt = in_.Peek().at;
      decl.code = in_.Bytes("the bytecode");
    } else if (in_.Expect(TokenKind::kAssign, "'=' and the expression, or 'code'")) {
      decl.bodyAt = in_.Peek().at;
      decl.expression = ParseExpression(in_);
      if (in_.AcceptWord("tail")) decl.tail = in_.Bytes("the bytes after the expression");
    }
    EndStatement();
    Finish(std::move(decl), unit_.rules);
  }

  void RuleAttributes(RuleDecl& decl) {
    bool reportable = false, flags = false, duplicate = false;
    while (!in_.failed() && in_.At(TokenKind::kWord) && !in_.AtWord(kCodeWord)) {
      const Token& word = in_.Peek();
      if (word.text == kReportableWord) {
        if (Once(reportable, in_.Advance())) decl.flags |= RULE_FLAG_REPORTABLE;
      } else if (word.text == kFlagsWord) {
        if (Once(flags, in_.Advance())) decl.flags |= in_.U32("the flag bits").value_or(0);
      } else if (word.text == kDuplicateIdWord) {
        if (Once(duplicate, in_.Advance())) decl.duplicateId = true;
      } else {
        NotAnAttribute(kRuleAttributeWords, "rule",
                       "a rule has one name (its stored name goes in quotes)");
      }
    }
  }

  template <typename Decl>
  void Finish(Decl decl, std::vector<Decl>& into) {
    if (!in_.failed()) {
      into.push_back(std::move(decl));
    } else if (!decl.name.empty()) {
      unit_.brokenNames.push_back(decl.name);
    }
  }

  void SettingStatement() {
    Setting setting;
    setting.at = in_.Peek().at;
    const std::string word = in_.Advance().text;
    setting.kind = FindSettingWord(word)->kind;
    switch (setting.kind) {
      case SettingKind::kBuildTime:
        BuildTime(setting);
        break;
      case SettingKind::kHeaderReserved1:
      case SettingKind::kHeaderReserved2:
        setting.number = in_.U32(word).value_or(0);
        break;
      case SettingKind::kHeaderReserved3:
        setting.bytes = in_.Bytes("the reserved header bytes");
        break;
      case SettingKind::kEnvelope:
        setting.bytes = in_.Bytes("the bytes after the envelope signature");
        break;
      case SettingKind::kContainer:
        setting.bytes = in_.Bytes("the container");
        break;
      case SettingKind::kLayout:
        LayoutItems(setting.layout);
        break;
    }
    EndStatement();
    if (!in_.failed()) unit_.settings.push_back(std::move(setting));
  }

  void BuildTime(Setting& setting);

  void LayoutItems(Layout& layout) {
    bool container = false, total = false, signatures = false, rules = false;
    while (!in_.failed() && !in_.At(TokenKind::kSemicolon)) {
      if (in_.AtWord(kContainerSizeWord)) {
        if (Once(container, in_.Advance())) layout.containerSize = in_.U32("a size").value_or(0);
      } else if (in_.AtWord(kTotalSizeWord)) {
        if (Once(total, in_.Advance())) layout.totalSize = in_.U32("a size").value_or(0);
      } else if (in_.AtWord(kSignatureSectionWord)) {
        if (Once(signatures, in_.Advance())) {
          layout.signatureOffset = in_.U32("the section offset").value_or(0);
          layout.signatureSize = in_.U32("the section size").value_or(0);
        }
      } else if (in_.AtWord(kRuleSectionWord)) {
        if (Once(rules, in_.Advance())) {
          layout.ruleOffset = in_.U32("the section offset").value_or(0);
          layout.ruleSize = in_.U32("the section size").value_or(0);
        }
      } else {
        const std::string hint =
            in_.At(TokenKind::kWord) ? DidYouMean(TypedWord(), kLayoutWords) : "";
        in_.FailExpected("container-size, total-size, signature-section or rule-section", hint);
      }
    }
    if (!in_.failed() && !(container && total && signatures && rules)) {
      in_.Fail(in_.Peek().at,
               "a layout gives container-size, total-size, signature-section and rule-section");
    }
  }

  void FillStatement() {
    Fill fill;
    fill.at = in_.Advance().at;
    fill.offset = in_.U32("a container offset").value_or(0);
    fill.bytes = in_.Bytes("the bytes");
    EndStatement();
    if (!in_.failed()) unit_.fills.push_back(std::move(fill));
  }

  TokenCursor in_;
  SourceUnit& unit_;
};

// build-time "2024-05-01T12:00:00Z" or build-time filetime N.
void Parser::BuildTime(Setting& setting) {
  if (in_.AcceptWord("filetime")) {
    setting.number = in_.Unsigned("a FILETIME", UINT64_MAX).value_or(0);
    return;
  }
  if (in_.failed()) return;
  if (!in_.At(TokenKind::kString))
    return in_.FailExpected("a date such as \"2024-05-01T12:00:00Z\"");
  const Token& t = in_.Advance();
  const std::optional<uint64_t> fileTime =
      ParseUtcTime(std::string(t.bytes.begin(), t.bytes.end()));
  if (!fileTime) {
    return in_.Fail(t.at,
                    "the build time is written as \"YYYY-MM-DDTHH:MM:SS[.fffffff]Z\" (UTC, years "
                    "1601 to 9999), or as filetime N");
  }
  setting.number = *fileTime;
}

}  // namespace

void ParseFile(TokenStream& tokens, SourceUnit& unit, Diagnostics& diagnostics) {
  Parser(tokens, unit, diagnostics).Run();
}

}  // namespace vorbask::lang
