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

namespace vorbask {

// Zero bytes after each copied pattern, aux and name (so that a name reads as
// a NUL-terminated string); code is copied exactly.
inline constexpr uint32_t kCopyPadding = 2;

struct SignatureRecord {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t reserved1 = 0;
  uint32_t patternLength = 0;
  uint32_t auxLength = 0;
  uint32_t reserved2 = 0;
  // patternLength bytes then two zero bytes; null when patternLength is 0.
  RecordBytes pattern;
  // auxLength bytes then two zero bytes; null when auxLength is 0.
  RecordBytes aux;
};

struct RuleRecord {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint32_t nameLength = 0;
  uint32_t codeLength = 0;
  // nameLength bytes then two zero bytes (a NUL-terminated ANSI string); null
  // when nameLength is 0.
  RecordBytes name;
  // Exactly codeLength bytes of bytecode; null when codeLength is 0.
  RecordBytes code;
};

struct SignatureLibrary {
  LibraryHeader header{};
  std::vector<SignatureRecord> signatures;  // header.signatureCount entries
  std::vector<RuleRecord> rules;            // header.ruleCount entries
  RecordStrings strings;                    // what the records' strings point into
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
