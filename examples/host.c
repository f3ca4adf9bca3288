/* An example host application of the vorbask module.
 *
 *   vorbask_host [-l LIBRARY] FILE...
 *
 * It loads the module at run time, as a host that does not link against it
 * would: dlopen/dlsym on Linux, LoadLibrary and GetProcAddress by ordinal on
 * Windows, in both cases the module that lies beside this program. It creates
 * a handle from LIBRARY (or from the default library next to the module when
 * no -l is given), scans each FILE, prints one line per detection as
 *
 *   path: name (level N)
 *
 * and deletes the handle. Exit status: 0 when every file was handed to the
 * module, 1 on a usage error, 2 when the module or the library cannot be
 * loaded. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stdio.h>
#include <string.h>

#include "vorbask.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

/* The exports used here, in the header's calling convention. */
typedef VorbaskHandle*(VORBASK_CALL* NewAFunction)(const char* path);
typedef void(VORBASK_CALL* DeleteFunction)(VorbaskHandle* handle);
typedef int32_t(VORBASK_CALL* FileAFunction)(VorbaskHandle* handle, const char* path,
                                             VorbaskScanCallbackA callback, uintptr_t user);

typedef struct Module {
  void* loaded;
  NewAFunction newA;
  DeleteFunction deleteHandle;
  FileAFunction fileA;
} Module;

enum { kPathCapacity = 4096 };

/* The folder of this program, with a trailing separator, into folder. */
static int ProgramFolder(const char* argv0, char* folder, size_t capacity) {
  size_t length = 0;
#if defined(_WIN32)
  DWORD got = GetModuleFileNameA(NULL, folder, (DWORD)capacity);
  (void)argv0;
  if (got == 0 || got >= capacity) return 0;
  length = got;
  while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/') --length;
#else
  ssize_t got = readlink("/proc/self/exe", folder, capacity - 1);
  if (got > 0) {
    length = (size_t)got;
  } else {
    length = strlen(argv0);
    if (length >= capacity) return 0;
    memcpy(folder, argv0, length);
  }
  while (length > 0 && folder[length - 1] != '/') --length;
  if (length == 0) {
    memcpy(folder, "./", 2);
    length = 2;
  }
#endif
  folder[length] = '\0';
  return 1;
}

/* A function pointer from the address the loader gave; copied, since C has no
 * conversion between object and function pointers. */
#define TAKE_FUNCTION(target, address) memcpy(&(target), &(address), sizeof(target))

#if defined(_WIN32)

static int OpenModule(const char* folder, Module* module) {
  char path[kPathCapacity];
  HMODULE loaded;
  FARPROC newA, deleteHandle, fileA;
  if (snprintf(path, sizeof path, "%svorbask.dll", folder) >= (int)sizeof path) return 0;
  loaded = LoadLibraryA(path);
  if (loaded == NULL) return 0;
  /* The module exports its functions with fixed ordinals: 1 VorbaskNewA,
   * 3 VorbaskDelete, 5 VorbaskFileA. */
  newA = GetProcAddress(loaded, MAKEINTRESOURCEA(1));
  deleteHandle = GetProcAddress(loaded, MAKEINTRESOURCEA(3));
  fileA = GetProcAddress(loaded, MAKEINTRESOURCEA(5));
  if (newA == NULL || deleteHandle == NULL || fileA == NULL) {
    FreeLibrary(loaded);
    return 0;
  }
  module->loaded = loaded;
  TAKE_FUNCTION(module->newA, newA);
  TAKE_FUNCTION(module->deleteHandle, deleteHandle);
  TAKE_FUNCTION(module->fileA, fileA);
  return 1;
}

static void CloseModule(Module* module) { FreeLibrary((HMODULE)module->loaded); }

#else

static int OpenModule(const char* folder, Module* module) {
  char path[kPathCapacity];
  void* loaded;
  void *newA, *deleteHandle, *fileA;
  if (snprintf(path, sizeof path, "%slibvorbask.so", folder) >= (int)sizeof path) return 0;
  loaded = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (loaded == NULL) return 0;
  newA = dlsym(loaded, "VorbaskNewA");
  deleteHandle = dlsym(loaded, "VorbaskDelete");
  fileA = dlsym(loaded, "VorbaskFileA");
  if (newA == NULL || deleteHandle == NULL || fileA == NULL) {
    dlclose(loaded);
    return 0;
  }
  module->loaded = loaded;
  TAKE_FUNCTION(module->newA, newA);
  TAKE_FUNCTION(module->deleteHandle, deleteHandle);
  TAKE_FUNCTION(module->fileA, fileA);
  return 1;
}

static void CloseModule(Module* module) { dlclose(module->loaded); }

#endif

/* The user value of each scan is the path of the file being scanned. */
static void VORBASK_CALL PrintDetection(int32_t level, const char* name, uintptr_t user) {
  printf("%s: %s (level %d)\n", (const char*)user, name != NULL ? name : "(unnamed rule)",
         (int)level);
}

int main(int argc, char** argv) {
  const char* libraryPath = NULL;
  char folder[kPathCapacity];
  Module module;
  VorbaskHandle* handle;
  int first = 1;
  int i;

  if (argc >= 3 && strcmp(argv[1], "-l") == 0) {
    libraryPath = argv[2];
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: %s [-l LIBRARY] FILE...\n", argv[0]);
    return 1;
  }
  if (!ProgramFolder(argv[0], folder, sizeof folder) || !OpenModule(folder, &module)) {
    fprintf(stderr, "%s: cannot load the vorbask module from %s\n", argv[0], folder);
    return 2;
  }
  handle = module.newA(libraryPath);
  if (handle == NULL) {
    fprintf(stderr, "%s: cannot load the signature library %s\n", argv[0],
            libraryPath != NULL ? libraryPath : "(default)");
    CloseModule(&module);
    return 2;
  }
  for (i = first; i < argc; ++i) {
    module.fileA(handle, argv[i], PrintDetection, (uintptr_t)argv[i]);
  }
  fflush(stdout);
  module.deleteHandle(handle);
  CloseModule(&module);
  return 0;
}
