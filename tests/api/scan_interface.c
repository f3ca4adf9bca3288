/* Scanning through the public header from C, as a C host does: callbacks in
 * the header's calling convention, levels, names in both text forms, the
 * user value and the returned count. Each function returns 0 when every
 * check held, otherwise the line of the first that failed. The library is
 * the one of detection_library.h. */
#include <stddef.h>
#include <string.h>

#include "vorbask.h"

#define CHECK(condition)               \
  do {                                 \
    if (!(condition)) return __LINE__; \
  } while (0)

enum { kMaxCalls = 32, kMaxName = 64 };

/* One delivered detection; the name as ASCII (wide names are narrowed unit
 * by unit, and any unit beyond ASCII turns into '?'). */
typedef struct Call {
  int32_t level;
  int nullName;
  char name[kMaxName];
  uintptr_t user;
} Call;

static Call calls[kMaxCalls];
static int callCount;

static Call* NextCall(int32_t level, uintptr_t user) {
  Call* call = &calls[callCount < kMaxCalls ? callCount : kMaxCalls - 1];
  ++callCount;
  memset(call, 0, sizeof *call);
  call->level = level;
  call->user = user;
  return call;
}

static void VORBASK_CALL RecordA(int32_t level, const char* name, uintptr_t user) {
  Call* call = NextCall(level, user);
  call->nullName = name == NULL;
  if (name != NULL) strncpy(call->name, name, kMaxName - 1);
}

static void VORBASK_CALL RecordW(int32_t level, const VorbaskWideChar* name, uintptr_t user) {
  Call* call = NextCall(level, user);
  int i;
  call->nullName = name == NULL;
  for (i = 0; name != NULL && name[i] != 0 && i < kMaxName - 1; ++i) {
    call->name[i] = name[i] < 128 ? (char)name[i] : '?';
  }
}

static void VORBASK_CALL IgnoreA(int32_t level, const char* name, uintptr_t user) {
  (void)level;
  (void)name;
  (void)user;
}

typedef struct Expected {
  int32_t level;
  const char* name; /* NULL: a rule without a name */
} Expected;

/* The calls recorded match the expected ones, in order, all with `user`.
 * A wide callback receives an empty string where an ANSI one gets NULL. */
static int SameCalls(const Expected* expected, int count, uintptr_t user, int wide) {
  int i;
  CHECK(callCount == count);
  for (i = 0; i < count; ++i) {
    CHECK(calls[i].level == expected[i].level);
    CHECK(calls[i].user == user);
    if (expected[i].name == NULL) {
      CHECK(calls[i].nullName == !wide);
      CHECK(calls[i].name[0] == '\0');
    } else {
      CHECK(!calls[i].nullName);
      CHECK(strcmp(calls[i].name, expected[i].name) == 0);
    }
  }
  return 0;
}

static int32_t ScanA(VorbaskHandle* handle, const char* text, uintptr_t user) {
  callCount = 0;
  return VorbaskMemoryA(handle, text, (int32_t)strlen(text), RecordA, user);
}

static int32_t ScanW(VorbaskHandle* handle, const char* text, uintptr_t user) {
  callCount = 0;
  return VorbaskMemoryW(handle, text, (int32_t)strlen(text), RecordW, user);
}

int CScanTypicalRequest(const char* libraryPath) {
  static const Expected onlyY[] = {{1, "Y"}};
  static const Expected xThenY[] = {{1, "X"}, {1, "Y"}};
  VorbaskHandle* handle = VorbaskNewA(libraryPath);
  int failed;
  CHECK(handle != NULL);
  /* Signatures 17 and 42 both present: X is 0, Y is 1. */
  CHECK(ScanA(handle, "..alpha..bravo..", 0x5eed) == 1);
  if ((failed = SameCalls(onlyY, 1, 0x5eed, 0)) != 0) return failed;
  /* Only 17: both fire, and arrive in ascending rule id. */
  CHECK(ScanA(handle, "alpha", 7) == 2);
  if ((failed = SameCalls(xThenY, 2, 7, 0)) != 0) return failed;
  CHECK(ScanA(handle, "nothing to see", 7) == 0);
  CHECK(callCount == 0);
  VorbaskDelete(handle);
  return 0;
}

int CScanLevelsInBothForms(const char* libraryPath) {
  /* 104 (0.5009), 105 (0.3), 106 (not reportable) and 108 (NaN) are not
   * reported; the many occurrences of "levels" make one detection each. */
  static const Expected levels[] = {{2, "exactly 0.501"},
                                    {1, "exactly 0.999"},
                                    {1, "three and a half"},
                                    {1, NULL},
                                    {1, "refers hidden"}};
  static const Expected withWide[] = {
      {1, "wide"}, {2, "exactly 0.501"}, {1, "exactly 0.999"}, {1, "three and a half"},
      {1, NULL},   {1, "refers hidden"}};
  static const char wideAndLevels[] = "W\0i\0d\0e\0 levels";
  const uintptr_t user = (uintptr_t)&levels;
  VorbaskHandle* handle = VorbaskNewA(libraryPath);
  int failed;
  CHECK(handle != NULL);
  CHECK(ScanA(handle, "levels levels LEVELS", user) == 5);
  if ((failed = SameCalls(levels, 5, user, 0)) != 0) return failed;
  CHECK(ScanW(handle, "levels levels LEVELS", user) == 5);
  if ((failed = SameCalls(levels, 5, user, 1)) != 0) return failed;

  callCount = 0;
  CHECK(VorbaskMemoryA(handle, wideAndLevels, (int32_t)sizeof wideAndLevels - 1, RecordA, 1) == 6);
  if ((failed = SameCalls(withWide, 6, 1, 0)) != 0) return failed;
  callCount = 0;
  CHECK(VorbaskMemoryW(handle, wideAndLevels, (int32_t)sizeof wideAndLevels - 1, RecordW, 2) == 6);
  if ((failed = SameCalls(withWide, 6, 2, 1)) != 0) return failed;

  /* Without a callback, or with one that does nothing, the count stands. */
  CHECK(VorbaskMemoryA(handle, "levels", 6, NULL, 0) == 5);
  CHECK(VorbaskMemoryW(handle, "levels", 6, NULL, 0) == 5);
  CHECK(VorbaskMemoryA(handle, "levels", 6, IgnoreA, 0) == 5);
  VorbaskDelete(handle);
  return 0;
}

int CScanRefusedArguments(const char* libraryPath, const char* existingFile) {
  static const VorbaskWideChar noPath[] = {0};
  VorbaskHandle* handle = VorbaskNewA(libraryPath);
  CHECK(handle != NULL);
  callCount = 0;
  CHECK(VorbaskMemoryA(handle, "alpha", 0, RecordA, 0) == 0);
  CHECK(VorbaskMemoryA(handle, "alpha", -1, RecordA, 0) == 0);
  CHECK(VorbaskMemoryA(handle, NULL, 5, RecordA, 0) == 0);
  CHECK(VorbaskMemoryA(NULL, "alpha", 5, RecordA, 0) == 0);
  CHECK(VorbaskMemoryW(handle, "alpha", 0, RecordW, 0) == 0);
  CHECK(VorbaskMemoryW(handle, NULL, 5, RecordW, 0) == 0);
  CHECK(VorbaskMemoryW(NULL, "alpha", 5, RecordW, 0) == 0);
  CHECK(VorbaskFileA(handle, NULL, RecordA, 0) == 0);
  CHECK(VorbaskFileA(NULL, existingFile, RecordA, 0) == 0);
  CHECK(VorbaskFileW(handle, NULL, RecordW, 0) == 0);
  CHECK(VorbaskFileW(handle, noPath, RecordW, 0) == 0);
  CHECK(callCount == 0);
  /* The handle is still fine. */
  CHECK(VorbaskFileA(handle, existingFile, RecordA, 0) > 0);
  VorbaskDelete(handle);
  return 0;
}
