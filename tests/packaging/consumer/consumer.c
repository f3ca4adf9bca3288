/* A host built against an installed vorbask, the way the README shows: it
 * links the module, creates a handle from the default library beside it and
 * scans the files named.
 *
 *   consumer FILE...
 *
 * Prints "header VERSION" (from vorbask.h), "package VERSION" (what the build
 * system found, given as PACKAGE_VERSION), "library YYYY-MM-DD", then one line
 * "FILE: NAME (level N)" per detection. Exit status 2 when the default
 * library cannot be loaded. */
#include <stdio.h>

#if defined(_WIN32)
#include <windows.h> /* SYSTEMTIME, which VorbaskGetLibDate fills */
#endif

#include <vorbask.h>

/* The version can be tested by the preprocessor. */
#if VORBASK_VERSION < 10000
#error "vorbask 1.0.0 or later is needed"
#endif

static void VORBASK_CALL PrintDetection(int32_t level, const char* name, uintptr_t user) {
  printf("%s: %s (level %d)\n", (const char*)user, name != NULL ? name : "", (int)level);
}

int main(int argc, char** argv) {
  VorbaskHandle* handle = VorbaskNewA(NULL);
  VorbaskSystemTime date;
  int i;
  printf("header %s\npackage %s\n", VORBASK_VERSION_STRING, PACKAGE_VERSION);
  if (handle == NULL) {
    fprintf(stderr, "cannot load the default library\n");
    return 2;
  }
  if (VorbaskGetLibDate(handle, &date)) {
    printf("library %04u-%02u-%02u\n", (unsigned)date.wYear, (unsigned)date.wMonth,
           (unsigned)date.wDay);
  }
  for (i = 1; i < argc; ++i) VorbaskFileA(handle, argv[i], PrintDetection, (uintptr_t)argv[i]);
  VorbaskDelete(handle);
  return 0;
}
