// How members are named in paths: "archive//member", and the name given to
// the one member of a compressed single file, which stores none.
#ifndef VORBASK_ARCHIVE_MEMBER_NAME_H_
#define VORBASK_ARCHIVE_MEMBER_NAME_H_

#include <string>
#include <string_view>

namespace vorbask::archive {

// What separates an archive's path from the name of a member inside it.
inline constexpr std::string_view kMemberSeparator = "//";

std::string MemberPath(std::string_view archivePath, std::string_view memberName);

// The member of a compressed single file: the file's own name without the
// compression suffixes of its `filters` decompressions ("notes.txt.gz" ->
// "notes.txt"), or "data" when it has no such suffix.
std::string SingleStreamName(std::string_view archivePath, int filters);

}  // namespace vorbask::archive

#endif  // VORBASK_ARCHIVE_MEMBER_NAME_H_
