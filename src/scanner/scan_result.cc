/*
 * Combines file statuses by weight, so that one verdict can stand for a file, its archive outcome
 * and its members. Heavier keeps whichever of two statuses weighs more. OwnStatus, OverallStatus
 * and Unsearched each fold their statuses through it, starting from a file's own status or from
 * kClean.
 */
#include "scanner/scan_result.h"

#include <algorithm>

namespace vorbask::tool {
namespace {

// The weight of a status in the verdict on a whole file: the highest wins.
int Weight(FileStatus status) {
  switch (status) {
    case FileStatus::kClean:
      return 0;
    case FileStatus::kSkipped:
      return 1;
    case FileStatus::kError:
      return 2;
    case FileStatus::kDetected:
      return 3;
  }
  // A value outside the four enumerators weighs as kError.
  return 2;
}

// On equal weights the first argument is kept.
FileStatus Heavier(FileStatus a, FileStatus b) { return Weight(b) > Weight(a) ? b : a; }

}  // namespace

FileStatus OwnStatus(const FileResult& result) {
  return result.archive ? Heavier(result.status, result.archive->status) : result.status;
}

FileStatus OverallStatus(const FileResult& file) {
  FileStatus status = OwnStatus(file);
  for (const FileResult& member : file.members) status = Heavier(status, OwnStatus(member));
  return status;
}

FileStatus Unsearched(std::span<const FileResult> results) {
  FileStatus status = FileStatus::kClean;
  for (const FileResult& result : results) {
    for (const FileStatus part :
         {result.status, result.archive ? result.archive->status : FileStatus::kClean}) {
      // kDetected parts are passed over, so a detection cannot hide a failure: a result that is
      // kDetected with an archive outcome of kError gives kError here, and kDetected alone gives
      // kClean.
      if (part != FileStatus::kDetected) status = Heavier(status, part);
    }
  }
  return status;
}

}  // namespace vorbask::tool
