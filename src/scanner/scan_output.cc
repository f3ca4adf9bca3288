/*
 * Turns scan results and totals into text: per-file lines split between standard output and
 * standard error, one-line JSON objects, a progress line and a summary. A file's members come
 * depth first in one flat list. The text lines find what lies inside each member by path prefix,
 * while the JSON object gives the whole file's verdict and then each member's own result. Count
 * feeds ScanTotals one top-level result at a time, and the progress line and summary read the same
 * counters.
 */
#include "scanner/scan_output.h"

#include <cstdio>
#include <span>

#include "scanner/json_writer.h"

namespace vorbask::tool {
namespace {

const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::kClean:
      return "clean";
    case FileStatus::kDetected:
      return "detected";
    case FileStatus::kSkipped:
      return "skipped";
    case FileStatus::kError:
      return "error";
  }
  // Reached only for a value outside the four enumerators.
  return "error";
}

std::string Rate(uint64_t bytes, double seconds) {
  // A zero or negative duration gives "-" rather than a division by zero; 3 MiB over 2 s gives
  // 1572864 bytes a second, "1.5 MiB/s".
  if (seconds <= 0) return "-";
  return HumanBytes(static_cast<uint64_t>(static_cast<double>(bytes) / seconds)) + "/s";
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Drops whole UTF-8 characters from the front of text until it is at most
// width bytes long, marking the cut with "...".
std::string ShortenFromLeft(std::string_view text, size_t width) {
  if (text.size() <= width) return std::string(text);
  if (width <= 3) return std::string(width, '.');
  // Keeps the last width - 3 bytes, then steps past UTF-8 continuation bytes (10xxxxxx) so that no
  // character is split, which can leave the result shorter than width; "abcdefghij" at width 8
  // starts at 5 and gives "...fghij".
  size_t start = text.size() - (width - 3);
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return "..." + std::string(text.substr(start));
}

// "    sig 1 \"abc\": 2 occurrences, first at 40 (UTF-16)".
std::string MatchLine(const SignatureMatch& match) {
  return "    " + EscapeControl(match.label) + ": " +
         Plural(match.count, "occurrence", "occurrences") + ", first at " +
         std::to_string(match.firstOffset) + (match.firstUtf16 ? " (UTF-16)" : "") + "\n";
}

}  // namespace

void ScanTotals::Count(const FileResult& result) {
  // A file adds to filesScanned, and each member to membersScanned, only when its own bytes were
  // searched; CountOne adds bytes, detections, skips and errors for both.
  if (CountOne(result)) ++filesScanned;
  for (const FileResult& member : result.members) {
    if (CountOne(member)) ++membersScanned;
  }
  // Each top-level file lands in at most one verdict counter, chosen by OverallStatus; members are
  // not counted here.
  switch (OverallStatus(result)) {
    case FileStatus::kDetected:
      ++filesWithDetections;
      break;
    case FileStatus::kError:
      ++filesWithErrors;
      break;
    case FileStatus::kSkipped:
      ++filesNotSearchedWhole;
      break;
    case FileStatus::kClean:
      break;
  }
}

bool ScanTotals::CountOne(const FileResult& result) {
  // An archive that did not end clean adds one skipped or error on top of the file's own status,
  // so a clean file whose archive was skipped counts both its bytes and one skip.
  if (result.archive) {
    skipped += result.archive->status == FileStatus::kSkipped ? 1 : 0;
    errors += result.archive->status == FileStatus::kError ? 1 : 0;
  }
  switch (result.status) {
    case FileStatus::kClean:
    case FileStatus::kDetected:
      bytesScanned += result.size.value_or(0);
      detections += result.detections.size();
      return true;
    case FileStatus::kSkipped:
      ++skipped;
      break;
    case FileStatus::kError:
      ++errors;
      break;
  }
  return false;
}

std::string EscapeControl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only C0 controls and DEL are escaped; bytes from 0x80 up pass through, so UTF-8 stays
    // intact. A tab becomes the four characters \x09, which fit the buffer together with the NUL.
    if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// A line saying why something was skipped or failed.
void ProblemLine(const std::string& path, FileStatus status, const std::string& reason,
                 const LineSettings& settings, std::string* toOutput, std::string* toError) {
  const std::string line = path + (status == FileStatus::kSkipped ? ": SKIPPED (" : ": ERROR (") +
                           EscapeControl(reason) + ")\n";
  // Errors always show, on standard error under infectedOnly; any other status prints as SKIPPED,
  // and only when neither infectedOnly nor hideSkipped is set.
  if (status == FileStatus::kError) {
    *(settings.infectedOnly ? toError : toOutput) += line;
  } else if (!settings.infectedOnly && !settings.hideSkipped) {
    *toOutput += line;
  }
}

// The members listed after members[at] whose paths go through it: those
// inside it, since members come depth first.
std::span<const FileResult> Inside(std::span<const FileResult> members, size_t at) {
  // The trailing "//" keeps out a sibling that merely shares the name's start, such as "a//x2"
  // after "a//x". With members "a//x", "a//x//y" and "a//z", the call at 0 stops at index 2 and
  // returns only "a//x//y".
  const std::string prefix = members[at].path + "//";
  size_t end = at + 1;
  while (end < members.size() && members[end].path.starts_with(prefix)) ++end;
  return members.subspan(at + 1, end - at - 1);
}

// Why results inside something are status: how many are.
std::string InsideReason(std::span<const FileResult> inside, FileStatus status) {
  size_t count = 0;
  // Each member is judged alone, through a one-element span; two skipped ones give "2 members not
  // scanned (see members)".
  for (const FileResult& member : inside) count += Unsearched({&member, 1}) == status ? 1 : 0;
  return Plural(count, "member", "members") +
         (status == FileStatus::kError ? " could not be scanned" : " not scanned") +
         " (see members)";
}

// The lines of a file or member; inside are the members inside it. A line
// says OK only when the bytes and everything inside them were searched
// whole.
void OneResultLines(const FileResult& result, std::span<const FileResult> inside,
                    const LineSettings& settings, std::string* toOutput, std::string* toError) {
  const std::string path = EscapeControl(result.path);
  // When the archive itself did not end clean, its reason is the one reported and the members'
  // verdict is not computed, so the file gets one problem line, not two.
  const bool cutShort = result.archive && result.archive->status != FileStatus::kClean;
  const FileStatus unsearched = cutShort ? FileStatus::kClean : Unsearched(inside);
  switch (result.status) {
    case FileStatus::kDetected:
      for (const Detection& d : result.detections) {
        const std::string name = d.name.empty() ? "(no name)" : EscapeControl(d.name);
        *toOutput += path + ": " + name + " (level " + std::to_string(d.level) + ")\n";
        for (const SignatureMatch& m : d.matches) *toOutput += MatchLine(m);
      }
      // A file can have detections and a reason at once; the reason follows as an error line.
      if (!result.reason.empty()) {
        ProblemLine(path, FileStatus::kError, result.reason, settings, toOutput, toError);
      }
      break;
    case FileStatus::kClean:
      // OK is written only when nothing in or under the file was left unsearched; otherwise the
      // line after the switch says why, in its place.
      if (!settings.infectedOnly && !cutShort && unsearched == FileStatus::kClean) {
        *toOutput += path + ": OK\n";
      }
      break;
    case FileStatus::kSkipped:
    case FileStatus::kError:
      ProblemLine(path, result.status, result.reason, settings, toOutput, toError);
      // A file that was itself skipped or failed gets just this one line.
      return;
  }
  // Reached for detected and clean results, so a cut-short archive with detections gets both its
  // detection lines and this line.
  if (cutShort) {
    ProblemLine(path, result.archive->status, result.archive->reason, settings, toOutput, toError);
  } else if (unsearched != FileStatus::kClean) {
    ProblemLine(path, unsearched, InsideReason(inside, unsearched), settings, toOutput, toError);
  }
}

void JsonMatches(JsonWriter& json, const std::vector<SignatureMatch>& matches) {
  json.BeginArray();
  for (const SignatureMatch& m : matches) {
    json.BeginObject();
    json.Key("signature");
    json.Number(m.id);
    if (!m.name.empty()) {
      json.Key("name");
      json.String(m.name);
    }
    json.Key("pattern");
    json.String(m.pattern);
    json.Key("count");
    json.Number(m.count);
    json.Key("offset");
    json.Number(m.firstOffset);
    json.Key("form");
    json.String(m.firstUtf16 ? "utf16" : "bytes");
    json.EndObject();
  }
  json.EndArray();
}

void JsonDetection(JsonWriter& json, const Detection& detection, const std::string* member,
                   const LineSettings& settings) {
  json.BeginObject();
  json.Key("name");
  json.String(detection.name);
  json.Key("level");
  json.Number(static_cast<uint64_t>(detection.level));
  if (member != nullptr) {
    json.Key("member");
    json.String(*member);
  }
  if (settings.showMatches) {
    json.Key("matches");
    JsonMatches(json, detection.matches);
  }
  json.EndObject();
}

void JsonArchive(JsonWriter& json, const ArchiveOutcome& archive) {
  json.BeginObject();
  json.Key("format");
  json.String(archive.format);
  json.Key("status");
  // A fully read archive reads "complete" with no reason; any other status gives its name and its
  // reason.
  json.String(archive.status == FileStatus::kClean ? "complete" : StatusName(archive.status));
  if (archive.status != FileStatus::kClean) {
    json.Key("reason");
    json.String(archive.reason);
  }
  json.EndObject();
}

// The detections of a file and those of the members inside it, each with the
// member's path.
void JsonAllDetections(JsonWriter& json, const FileResult& file, const LineSettings& settings) {
  json.BeginArray();
  // The file's own detections come first, then every member's, so the array holds all detections
  // of the file in one list.
  for (const Detection& d : file.detections) JsonDetection(json, d, nullptr, settings);
  for (const FileResult& member : file.members) {
    for (const Detection& d : member.detections) JsonDetection(json, d, &member.path, settings);
  }
  json.EndArray();
}

// path, size, status, detections (written by writeDetections), reason and
// archive, inside the object being written.
template <typename WriteDetections>
void JsonFields(JsonWriter& json, const FileResult& result, FileStatus status,
                const WriteDetections& writeDetections, const std::string& reason) {
  json.Key("path");
  json.String(result.path);
  json.Key("size");
  if (result.size) {
    json.Number(*result.size);
  } else {
    json.Null();
  }
  json.Key("status");
  json.String(StatusName(status));
  json.Key("detections");
  writeDetections();
  // Skipped and error results always carry a reason, even an empty one; others carry one only when
  // it is not empty.
  if (status == FileStatus::kSkipped || status == FileStatus::kError || !reason.empty()) {
    json.Key("reason");
    json.String(reason);
  }
  if (result.archive) {
    json.Key("archive");
    JsonArchive(json, *result.archive);
  }
}

// A member's own result.
void JsonMember(JsonWriter& json, const FileResult& member, const LineSettings& settings) {
  const FileStatus status = OwnStatus(member);
  // When OwnStatus differs from the member's status, the reason comes from member.archive, which
  // this dereference requires to be present.
  const std::string& reason = member.status == status ? member.reason : member.archive->reason;
  json.BeginObject();
  JsonFields(
      json, member, status,
      [&] {
        json.BeginArray();
        for (const Detection& d : member.detections) JsonDetection(json, d, nullptr, settings);
        json.EndArray();
      },
      reason);
  json.EndObject();
}

// Why a whole file is skipped or failed: its own reason, its archive's, or
// how many of its members are so.
std::string OverallReason(const FileResult& file, FileStatus status) {
  // Tried in order: the file's own reason when its status is the verdict; nothing for clean or
  // detected; the archive's reason when it ended with that status; otherwise a count of members,
  // such as "1 member could not be scanned (see members)".
  if (file.status == status) return file.reason;
  if (status == FileStatus::kClean || status == FileStatus::kDetected) return {};
  if (file.archive && file.archive->status == status) return file.archive->reason;
  return InsideReason(file.members, status);
}

}  // namespace

void TextLines(const FileResult& result, const LineSettings& settings, std::string* toOutput,
               std::string* toError) {
  // The top-level file takes all members as inside it; each member then takes only the run nested
  // under it, found by Inside.
  OneResultLines(result, result.members, settings, toOutput, toError);
  const std::span<const FileResult> members = result.members;
  for (size_t i = 0; i < members.size(); ++i) {
    OneResultLines(members[i], Inside(members, i), settings, toOutput, toError);
  }
}

std::string JsonLine(const FileResult& result, const LineSettings& settings) {
  // Only a file whose own status is skipped is hidden; a file whose overall status alone is
  // skipped is still written.
  if (result.status == FileStatus::kSkipped && settings.hideSkipped) return {};
  const FileStatus status = OverallStatus(result);
  JsonWriter json(JsonLayout::kOneLine);
  json.BeginObject();
  JsonFields(
      json, result, status, [&] { JsonAllDetections(json, result, settings); },
      OverallReason(result, status));
  if (result.archive) {
    json.Key("members");
    json.BeginArray();
    for (const FileResult& member : result.members) JsonMember(json, member, settings);
    json.EndArray();
  }
  json.EndObject();
  return json.Finish();
}

std::string HumanBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  // Below 1024 the count is exact; above it, the value is divided down to at most PiB, so 2^61
  // bytes prints "2048.0 PiB". The unit is chosen before rounding, so 1048575 bytes stays in KiB
  // and prints as "1024.0 KiB".
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string ProgressLine(const ScanTotals& totals, double seconds, std::string_view current,
                         int columns) {
  std::string line = Plural(totals.filesScanned, "file", "files") + " scanned";
  if (totals.membersScanned > 0) {
    line += ", " + Plural(totals.membersScanned, "member", "members");
  }
  if (totals.skipped > 0) line += ", " + std::to_string(totals.skipped) + " skipped";
  if (totals.errors > 0) line += ", " + Plural(totals.errors, "error", "errors");
  line += ", " + HumanBytes(totals.bytesScanned) + ", " + Rate(totals.bytesScanned, seconds);
  if (totals.detections > 0) line += ", " + Plural(totals.detections, "detection", "detections");
  // The line is kept to columns - 1, which is 79 for 80 columns; one column or fewer gives width 0
  // and an empty line.
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  // The path is added only when at least one byte of it fits after ": "; it is escaped before it
  // is shortened, so the escapes count toward the width.
  if (!current.empty() && line.size() + 2 < width) {
    line += ": " + ShortenFromLeft(EscapeControl(current), width - line.size() - 2);
  }
  // Without a path, the counts alone may be too long; they are ASCII, so this cut splits no
  // character.
  if (line.size() > width) line.resize(width);
  return line;
}

std::string SummaryText(const ScanTotals& totals, const SummaryFacts& facts) {
  std::string text = "----------- scan summary -----------\n";
  text += "library:        " + facts.library;
  if (!facts.libraryDate.empty()) text += " (built " + facts.libraryDate + ")";
  text += "\n";
  text += "files scanned:  " + std::to_string(totals.filesScanned) + "\n";
  // The members count is shown only when archives were looked inside; otherwise the reason they
  // were not takes its line.
  if (facts.archivesOff.empty()) {
    text +=
        "members:        " + std::to_string(totals.membersScanned) + " scanned inside archives\n";
  } else {
    text += "archives:       not looked inside (" + facts.archivesOff + ")\n";
  }
  text += "bytes scanned:  " + std::to_string(totals.bytesScanned) + " (" +
          HumanBytes(totals.bytesScanned) + ")\n";
  text += "detections:     " + std::to_string(totals.detections) + " in " +
          Plural(totals.filesWithDetections, "file", "files") + "\n";
  text += "skipped:        " + std::to_string(totals.skipped) + "\n";
  text += "errors:         " + std::to_string(totals.errors) + "\n";
  char time[64];
  std::snprintf(time, sizeof time, "%.3f s", facts.seconds);
  text += "time:           " + std::string(time) + " (" + Rate(totals.bytesScanned, facts.seconds) +
          ")\n";
  if (facts.interrupted) text += "interrupted:    the scan was stopped before its end\n";
  return text;
}

}  // namespace vorbask::tool
