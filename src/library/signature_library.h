// The loaded catalogue: a copy of the header and the signature and rule
// tables, each sorted by id (unsigned) and read-only once loaded. A record's
// position in its table is its catalogue index, which the scan engine uses to
// keep per-signature and per-rule state. The records' strings live in the
// library's RecordStrings (library/record_strings.h).
#ifndef VORBASK_LIBRARY_SIGNATURE_LIBRARY_H_
#define VORBASK_LIBRARY_SIGNATURE_LIBRARY_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "library/diagnosis.h"
#include "library/format.h"
#include "library/record_strings.h"
#include "library/records.h"
#include "library/sha256.h"

namespace vorbask {

// Zero bytes after each copied pattern, aux and name (so that a name reads as
// a NUL-terminated string); code is copied exactly.
inline constexpr uint32_t kCopyPadding = 2;

// A signature's strings are its pattern then its aux, a rule's its name then
// its code, placed together at `strings` in the library's RecordStrings; the
// library's accessors below find them. The two reserved words of a
// signature, nearly always zero, are kept apart.
struct SignatureRecord {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t patternLength = 0;
  uint32_t auxLength = 0;
  uint32_t strings = 0;
  // 0 when both reserved words are zero, else 1 + their place in
  // SignatureLibrary::reservedWords.
  uint32_t reservedWords = 0;
};
static_assert(sizeof(SignatureRecord) == 24);

struct RuleRecord {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t nameLength = 0;
  uint32_t codeLength = 0;
  uint32_t strings = 0;
};
static_assert(sizeof(RuleRecord) == 20);

struct ReservedWords {
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
};

struct SignatureLibrary {
  LibraryHeader header{};
  std::vector<SignatureRecord> signatures;   // header.signatureCount entries
  std::vector<RuleRecord> rules;             // header.ruleCount entries
  RecordStrings strings;                     // the records' strings
  std::vector<ReservedWords> reservedWords;  // the signatures' that are not both zero

  // patternLength bytes then two zero bytes; null when patternLength is 0.
  const uint8_t* Pattern(const SignatureRecord& s) const noexcept {
    return s.patternLength == 0 ? nullptr : strings.At(s.strings);
  }
  // auxLength bytes then two zero bytes; null when auxLength is 0.
  const uint8_t* Aux(const SignatureRecord& s) const noexcept {
    return s.auxLength == 0 ? nullptr : strings.At(s.strings) + Padded(s.patternLength);
  }
  ReservedWords Reserved(const SignatureRecord& s) const noexcept {
    return s.reservedWords == 0 ? ReservedWords{} : reservedWords[s.reservedWords - 1];
  }
  // nameLength bytes then two zero bytes (a NUL-terminated ANSI string); null
  // when nameLength is 0.
  const uint8_t* Name(const RuleRecord& r) const noexcept {
    return r.nameLength == 0 ? nullptr : strings.At(r.strings);
  }
  // Exactly codeLength bytes of bytecode; null when codeLength is 0.
  const uint8_t* Code(const RuleRecord& r) const noexcept {
    return r.codeLength == 0 ? nullptr : strings.At(r.strings) + Padded(r.nameLength);
  }

  // Appends a record with copies of its strings (after a Reserve of their
  // room, into it). Throws std::bad_alloc. Pointers from the accessors are
  // valid until the next append.
  void AddSignature(const SignatureRecordView& stored);
  void AddRule(const RuleRecordView& stored);

 private:
  static size_t Padded(uint32_t length) noexcept {
    return length == 0 ? 0 : size_t{length} + kCopyPadding;
  }
};

using SignatureLibraryPtr = std::unique_ptr<SignatureLibrary>;

// Reads, checks, decrypts and parses the library file at path (ANSI). Yields
// null on any failure; when why is given it receives the reason.
SignatureLibraryPtr SignatureLibraryLoad(const char* path, LibraryDiagnosis* why = nullptr);

// The library file's bytes as stored (size 0 and null bytes when it could not
// be read whole).
struct LibraryFileImage {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
};

// SignatureLibraryLoad in two steps: read the file at path (ANSI) whole,
// then check, decrypt and parse those bytes. The second step decrypts the
// image where it lies (its bytes past the envelope are the container
// afterwards, whatever the outcome of the parse) and leaves it the caller's.
// Null bytes or a null library on any failure; when why is given it
// receives the reason.
LibraryFileImage SignatureLibraryReadFile(const char* path, LibraryDiagnosis* why = nullptr);
SignatureLibraryPtr SignatureLibraryUnpackInPlace(uint8_t* image, uint32_t size,
                                                  LibraryDiagnosis* why = nullptr);

// The two steps in one pass over the file: each piece of it, as it is read
// and while it is in the processor's cache, is added to digest (the SHA-256
// of the file's bytes as stored, when the file was read whole) and its bytes
// past the envelope are decrypted where they lie; then the envelope is
// checked and the container parsed from the image. The image stays the
// caller's, as above.
LibraryFileImage SignatureLibraryReadDecrypted(const char* path, Sha256Digest* digest,
                                               LibraryDiagnosis* why = nullptr);
SignatureLibraryPtr SignatureLibraryParseDecrypted(const uint8_t* image, uint32_t size,
                                                   LibraryDiagnosis* why = nullptr);

// Parses a decrypted container of length bytes. The container stays the
// caller's and is not referenced afterwards. Yields null on any failure; when
// why is given it receives the reason (the first check that failed).
SignatureLibraryPtr SignatureLibraryParse(const uint8_t* container, uint32_t length,
                                          LibraryDiagnosis* why = nullptr);

// Releases a catalogue; null is a no-op.
void SignatureLibraryFree(SignatureLibraryPtr library) noexcept;

// Catalogue index of the record with this id, or -1 when absent (also for a
// null library or an empty table).
int32_t SignatureLibraryFindSignature(const SignatureLibrary* library, uint32_t id) noexcept;
int32_t SignatureLibraryFindRule(const SignatureLibrary* library, uint32_t id) noexcept;

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_SIGNATURE_LIBRARY_H_
