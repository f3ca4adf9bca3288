/* The public header used from C, as a C host would. Each function returns 0
 * when every check held, otherwise the line of the first that failed. */
#include <stddef.h>
#include <string.h>

#include "vorbask.h"

#define CHECK(condition)               \
  do {                                 \
    if (!(condition)) return __LINE__; \
  } while (0)

int CInterfaceNullArguments(const char* missingPath) {
  VorbaskSystemTime* no_time = NULL;
  VorbaskDelete(NULL);
  CHECK(VorbaskNewA(missingPath) == NULL);
  CHECK(VorbaskNewA("") == NULL);
  CHECK(VorbaskGetLibDate(NULL, no_time) == 0);
  CHECK(VorbaskMemoryA(NULL, "x", 1, NULL, 0) == 0);
  CHECK(VorbaskFileA(NULL, missingPath, NULL, 0) == 0);
  return 0;
}

int CInterfaceLoadAndDelete(const char* path, unsigned short* year) {
  unsigned short fields[8];
  VorbaskHandle* handle = VorbaskNewA(path);
  CHECK(handle != NULL);
  CHECK(VorbaskGetLibDate(handle, NULL) == 0);
  CHECK(VorbaskGetLibDate(handle, (VorbaskSystemTime*)fields) == 1);
  *year = fields[0];
  VorbaskDelete(handle);
  return 0;
}
