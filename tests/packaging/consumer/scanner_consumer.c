/* A host of the scanner library built against an installed vorbask, the
 * way the README shows: it opens a scanner on the default library, prints
 * the record of each path named, then that of its standard input read as a
 * stream.
 *
 *   scanner_consumer PATH...
 *
 * Prints "scanner VERSION" (the library loaded), then one record a line.
 * Exit status 2 when the scanner cannot be opened. */
#include <stdio.h>
#include <vorbask_scanner.h>

/* The stream call came with 1.1. */
#if VORBASK_SCANNER_VERSION_MAJOR != 1 || VORBASK_SCANNER_VERSION_MINOR < 1
#error "vorbask_scanner.h 1.1 or later is needed"
#endif

static int Print(void* user, const char* record, size_t length) {
  fwrite(record, 1, length, (FILE*)user);
  return 0;
}

static long long ReadFile(void* user, void* buffer, size_t capacity) {
  const size_t count = fread(buffer, 1, capacity, (FILE*)user);
  return count == 0 && ferror((FILE*)user) ? -1 : (long long)count;
}

int main(int argc, char** argv) {
  VorbaskScanner* scanner = NULL;
  char* error = NULL;
  int i;
  printf("scanner %s\n", vorbask_scanner_version());
  if (vorbask_scanner_open(NULL, NULL, &scanner, &error) != VORBASK_SCANNER_OK) {
    fprintf(stderr, "%s\n", error != NULL ? error : "out of memory");
    vorbask_scanner_free_string(error);
    return 2;
  }
  for (i = 1; i < argc; ++i) vorbask_scanner_scan_path(scanner, argv[i], Print, stdout);
  vorbask_scanner_scan_stream(scanner, ReadFile, stdin, "stdin", Print, stdout);
  vorbask_scanner_free(scanner);
  return 0;
}
