/* vorbask_scanner.h: the scanner library, the host side of scanning.
 *
 * The module (vorbask.h) scans blocks of bytes. This library, built on the
 * same engine, scans what a user names: files, folders, standard input and
 * blocks of memory, looking inside archives within their limits, and gives
 * for each file the record that `vorbask scan --json` prints for it, the
 * same fields and the same bytes (docs/scan-json.md).
 *
 * Conventions
 * - Text: every string passed in or out is UTF-8 and ends with a NUL.
 * - Ownership: a scanner made by vorbask_scanner_open or
 *   vorbask_scanner_clone is the caller's until vorbask_scanner_free. A
 *   record handed to a callback lives only during that call: copy what you
 *   keep. A string given through a `char **` out-parameter is the caller's
 *   and is released with vorbask_scanner_free_string. The strings of
 *   vorbask_scanner_version and vorbask_scanner_archives_off are the
 *   library's and are never freed.
 * - Threads: one scanner is used by one thread at a time. The clones of a
 *   scanner share its library's read-only tables and may scan on different
 *   threads at the same time; each holds only what its own scans write.
 * - Errors: every call that can fail returns a VorbaskScannerStatus; nothing
 *   is thrown, and a failed call leaves nothing behind. A file that cannot be
 *   read or scanned is not a failure of the call: its record says so, as the
 *   tool's does ("status": "error" or "skipped", with a "reason").
 * - Versioning: the shared library's SONAME carries the major version
 *   (libvorbask-scanner.so.1). Within a major version, functions and
 *   status values are only added, and VorbaskScannerOptions grows only at
 *   its end: its first field is its own size, so that the library reads
 *   the options of a caller built against an older header.
 *   vorbask_scanner_version gives the version of the library loaded; a
 *   function added in a minor version says "Since 1.MINOR" and is bound
 *   to that version's symbol version (VORBASK_SCANNER_1.MINOR), so that a
 *   host built against it refuses to load an older library.
 */
#ifndef VORBASK_SCANNER_H_
#define VORBASK_SCANNER_H_

#include <stddef.h>
#include <stdint.h>

#define VORBASK_SCANNER_VERSION_MAJOR 1
#define VORBASK_SCANNER_VERSION_MINOR 1
#define VORBASK_SCANNER_VERSION_PATCH 0

#if defined(_WIN32)
#if defined(VORBASK_SCANNER_BUILDING)
#define VORBASK_SCANNER_API __declspec(dllexport)
#else
#define VORBASK_SCANNER_API __declspec(dllimport)
#endif
#else
#define VORBASK_SCANNER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum VorbaskScannerStatus {
  VORBASK_SCANNER_OK = 0,
  VORBASK_SCANNER_BAD_ARGUMENT = 1, /* a null pointer, or options of an unknown size */
  VORBASK_SCANNER_NO_LIBRARY = 2,   /* the library file cannot be loaded (the error says why) */
  VORBASK_SCANNER_OUT_OF_MEMORY = 3,
  VORBASK_SCANNER_STOPPED = 4 /* the callback asked to stop; the records before were given */
} VorbaskScannerStatus;

typedef struct VorbaskScannerOptions {
  uint32_t size; /* sizeof(VorbaskScannerOptions), set by vorbask_scanner_options_init */
  int32_t lookInsideArchives; /* 1: scan the members of archives (the default); 0: not */
  int32_t showMatches;        /* 1: each detection lists the signatures found ("matches") */
  /* The limits of `vorbask scan`'s options of the same names; 0 keeps the default. */
  uint32_t maxArchiveDepth;   /* --max-archive-depth */
  uint64_t maxArchiveMembers; /* --max-archive-members */
  uint64_t maxMemberSize;     /* --max-member-size, bytes */
  uint64_t maxArchiveSize;    /* --max-archive-size, bytes unpacked from one file */
  uint64_t maxArchiveRatio;   /* --max-archive-ratio */
} VorbaskScannerOptions;

typedef struct VorbaskScanner VorbaskScanner;

/* Receives one record: a JSON object on one line ending in '\n', length
 * bytes without the NUL. Returns 0 to go on, anything else to stop. */
typedef int (*VorbaskScannerRecordCallback)(void* user, const char* record, size_t length);

/* Reads at most capacity bytes of a stream into buffer. Returns the number
 * of bytes read (at least 1 and at most capacity), 0 at the stream's end,
 * or a negative number when the stream cannot be read. */
typedef long long (*VorbaskScannerReadCallback)(void* user, void* buffer, size_t capacity);

/* The version of the library loaded, "MAJOR.MINOR.PATCH". */
VORBASK_SCANNER_API const char* vorbask_scanner_version(void);

/* Fills *options with the defaults, its size included. */
VORBASK_SCANNER_API void vorbask_scanner_options_init(VorbaskScannerOptions* options);

/* Loads the library file at library (NULL: the module's default library
 * beside it) and prepares its tables. options may be NULL for the
 * defaults. On failure *scanner is NULL and, when error is not NULL, *error
 * is a line saying why (or NULL when even that could not be made). */
VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_open(const char* library,
                                                              const VorbaskScannerOptions* options,
                                                              VorbaskScanner** scanner,
                                                              char** error);

/* A scanner with the same library, tables and options, for another thread. */
VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_clone(const VorbaskScanner* scanner,
                                                               VorbaskScanner** clone);

/* Why this scanner does not look inside archives ("--no-archives", or that
 * the library was built without archive support), or NULL when it does. */
VORBASK_SCANNER_API const char* vorbask_scanner_archives_off(const VorbaskScanner* scanner);

/* Scans what path names as `vorbask scan PATH` does: a file, or a folder
 * walked in name order (symbolic links inside it not followed), or "-" for
 * standard input; one record per file, in that order. */
VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_scan_path(
    VorbaskScanner* scanner, const char* path, VorbaskScannerRecordCallback callback, void* user);

/* Scans length bytes at data (data may be NULL when length is 0) as the
 * content of a file shown as name; one record. */
VORBASK_SCANNER_API VorbaskScannerStatus
vorbask_scanner_scan_memory(VorbaskScanner* scanner, const void* data, size_t length,
                            const char* name, VorbaskScannerRecordCallback callback, void* user);

/* Since 1.1. Scans the bytes that read gives (called with readUser until it
 * returns 0) as the content of a file shown as name, as `vorbask scan -`
 * scans standard input; one record. A stream that cannot be read (read
 * returned a negative number, or more than it was asked for) is an error
 * record, not a failure of the call. Memory: a stream is read through a
 * buffer of 32 MiB. Looking inside archives, a longer one is held whole (up
 * to 2 GiB) only when its first bytes start an archive or compressed data,
 * since an archive's members can only be found in the whole; any other is
 * searched through the buffer, and its record says that archives were not
 * looked inside when its end holds a zip's end record (so does that of a
 * stream held whole that passes 2 GiB, searched to its end all the same). */
VORBASK_SCANNER_API VorbaskScannerStatus vorbask_scanner_scan_stream(
    VorbaskScanner* scanner, VorbaskScannerReadCallback read, void* readUser, const char* name,
    VorbaskScannerRecordCallback callback, void* user);

VORBASK_SCANNER_API void vorbask_scanner_free(VorbaskScanner* scanner);
VORBASK_SCANNER_API void vorbask_scanner_free_string(char* text);

#ifdef __cplusplus
}
#endif

#endif /* VORBASK_SCANNER_H_ */
