/*
 * vorbask: embeddable signature-scanning engine. The one public header.
 *
 * Conventions
 * -----------
 * Handle. A VorbaskHandle is opaque. VorbaskNewA or VorbaskNewW creates one
 *   from a signature library file; VorbaskDelete releases it. Passing NULL to
 *   VorbaskDelete is allowed and does nothing. A pointer that did not come from
 *   a creation function, or was already deleted, is not detected.
 *
 * Ownership. The host owns every handle from creation to deletion; the handle
 *   owns its loaded library and its search engine. Paths, data blocks and
 *   SYSTEMTIME structures passed in stay the caller's: the module reads or
 *   writes them during the call only and keeps no reference. The name pointer
 *   given to a callback is the module's and is valid only until the callback
 *   returns.
 *
 * Results. No function reports an error code. Creation yields NULL on any
 *   failure (missing, unreadable, damaged or foreign library file; memory);
 *   scanning yields the number of detections reported, 0 on any failure;
 *   VorbaskGetLibDate yields 1 when it wrote the date, 0 when it did nothing.
 *
 * Threads. The module has no threads. Everything happens on the caller's
 *   thread, inside the call. A handle serves one call at a time; different
 *   handles may be created, used and deleted on different threads at once.
 *   Handles made from the same library file share its read-only tables,
 *   built by the first of them; creating a handle takes a lock while it finds
 *   or builds them. Scanning takes no lock.
 *
 * Callbacks. A scan searches the whole buffer and evaluates every rule first;
 *   then it calls the callback once per detection, synchronously, in ascending
 *   rule id, with the level (1 certain, 2 probable), the rule's name and the
 *   caller's user value. A callback may be NULL: detections are then counted
 *   only. A callback must neither scan with nor delete the handle that is
 *   calling it.
 *
 * Calling convention. VORBASK_CALL is __stdcall on 32-bit Windows (the shipped
 *   module) and the platform's C convention elsewhere; it applies to the
 *   exported functions and to the callbacks alike.
 *
 * Text. "A" functions take and give text in the ANSI code page (UTF-8 outside
 *   Windows); "W" functions take and give UTF-16. A library file is always
 *   opened through the ANSI form of its path.
 *
 * Version. VORBASK_VERSION_MAJOR, _MINOR and _PATCH give the version of this
 *   header and of the module built with it; the module cannot be asked for
 *   its own. A host built against one major version works with every module of
 *   that major version: the shared library's name carries only the major
 *   version (libvorbask.so.1).
 */
#ifndef VORBASK_H_
#define VORBASK_H_

#include <stddef.h>
#include <stdint.h>

#define VORBASK_VERSION_MAJOR 1
#define VORBASK_VERSION_MINOR 0
#define VORBASK_VERSION_PATCH 0
/* One number that grows with every release: major * 10000 + minor * 100 +
 * patch (1.2.3 is 10203). */
#define VORBASK_VERSION \
  (VORBASK_VERSION_MAJOR * 10000 + VORBASK_VERSION_MINOR * 100 + VORBASK_VERSION_PATCH)
/* "MAJOR.MINOR.PATCH" */
#define VORBASK_VERSION_STRING              \
  VORBASK_STRINGIFY_(VORBASK_VERSION_MAJOR) \
  "." VORBASK_STRINGIFY_(VORBASK_VERSION_MINOR) "." VORBASK_STRINGIFY_(VORBASK_VERSION_PATCH)
#define VORBASK_STRINGIFY_(number) VORBASK_STRINGIFY_TEXT_(number)
#define VORBASK_STRINGIFY_TEXT_(number) #number

#if defined(_WIN32) && !defined(_WIN64)
#define VORBASK_CALL __stdcall
#else
#define VORBASK_CALL
#endif

#if defined(_WIN32)
#define VORBASK_EXPORT
#elif defined(__GNUC__)
#define VORBASK_EXPORT __attribute__((visibility("default")))
#else
#define VORBASK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VorbaskHandle VorbaskHandle;

/* One UTF-16 code unit: wchar_t on Windows (L"..." literals), char16_t
 * (u"...") elsewhere. */
#if defined(_WIN32)
typedef wchar_t VorbaskWideChar;
#elif defined(__cplusplus)
typedef char16_t VorbaskWideChar;
#else
typedef uint16_t VorbaskWideChar; /* the char16_t of <uchar.h> */
#endif

#if defined(_WIN32)
/* The Win32 SYSTEMTIME of <windows.h>; a SYSTEMTIME* can be passed as is. */
typedef struct _SYSTEMTIME VorbaskSystemTime;
#else
/* The layout of the Win32 SYSTEMTIME: eight 16-bit fields in this order. */
typedef struct VorbaskSystemTime {
  uint16_t wYear;
  uint16_t wMonth;     /* 1 = January */
  uint16_t wDayOfWeek; /* 0 = Sunday */
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
} VorbaskSystemTime;
#endif

/* Called once per detection. level: 1 when the rule's value is at least
 * 0.999, 2 otherwise. name: the rule's stored name (NULL for a rule without
 * one). user: the value given to the scan, unchanged. */
typedef void(VORBASK_CALL* VorbaskScanCallbackA)(int32_t level, const char* name, uintptr_t user);
/* As VorbaskScanCallbackA, with the name as UTF-16 (empty for a rule without
 * one). */
typedef void(VORBASK_CALL* VorbaskScanCallbackW)(int32_t level, const VorbaskWideChar* name,
                                                 uintptr_t user);

/* The file name of the default library, which the module looks for in its
 * own directory and nowhere else. */
#define VORBASK_DEFAULT_LIBRARY "qzdata.vlb"

/* Creates a handle from the library file at path, or from the default library
 * (VORBASK_DEFAULT_LIBRARY in the module's own directory) when path is NULL.
 * An empty path is opened as given and fails. Returns NULL on any failure. */
VORBASK_EXPORT VorbaskHandle* VORBASK_CALL VorbaskNewA(const char* path);
VORBASK_EXPORT VorbaskHandle* VORBASK_CALL VorbaskNewW(const VorbaskWideChar* path);

/* Releases the handle and everything it holds. NULL is ignored. */
VORBASK_EXPORT void VORBASK_CALL VorbaskDelete(VorbaskHandle* handle);

/* Writes the library's build time, converted to local time, into *time and
 * returns 1; returns 0 and writes nothing when handle or time is NULL. */
VORBASK_EXPORT uint8_t VORBASK_CALL VorbaskGetLibDate(VorbaskHandle* handle,
                                                      VorbaskSystemTime* time);

/* Scans a whole file of 1 to 16,777,216 bytes and returns the number of
 * detections reported; 0 when the file cannot be scanned. */
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskFileA(VorbaskHandle* handle, const char* path,
                                                 VorbaskScanCallbackA callback, uintptr_t user);
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskFileW(VorbaskHandle* handle, const VorbaskWideChar* path,
                                                 VorbaskScanCallbackW callback, uintptr_t user);

/* Scans length bytes at data where they lie and returns the number of
 * detections reported; 0 when data is NULL or length is not positive. */
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskMemoryA(VorbaskHandle* handle, const void* data,
                                                   int32_t length, VorbaskScanCallbackA callback,
                                                   uintptr_t user);
VORBASK_EXPORT int32_t VORBASK_CALL VorbaskMemoryW(VorbaskHandle* handle, const void* data,
                                                   int32_t length, VorbaskScanCallbackW callback,
                                                   uintptr_t user);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VORBASK_H_ */
