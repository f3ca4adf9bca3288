// The RC4 key of the library file format, shared by the loader and the writer.
#ifndef VORBASK_LIBRARY_FILE_KEY_H_
#define VORBASK_LIBRARY_FILE_KEY_H_

#include <array>
#include <cstdint>

#include "library/rc4.h"

namespace vorbask {

inline constexpr uint32_t kFileKeyLength = 276;

// Initialises state with the file key. The key is built here from its stored
// table and constant, used for the key schedule and wiped before returning.
void Rc4InitWithFileKey(Rc4State* state) noexcept;

}  // namespace vorbask

#endif  // VORBASK_LIBRARY_FILE_KEY_H_
