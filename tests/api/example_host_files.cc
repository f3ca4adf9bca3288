// Writes the library and the files that the example host's test scans into
// the current folder.
#include <fstream>
#include <string>

#include "detection_library.h"

namespace {

bool Write(const char* name, const vorbask::Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteText(const char* name, const std::string& text) {
  return Write(name, vorbask::Bytes(text.begin(), text.end()));
}

}  // namespace

int main() {
  const bool written = Write("detect.vlb", vorbask::testing::DetectionLibraryFile()) &&
                       WriteText("alpha.txt", "some alpha here") &&
                       WriteText("both.txt", "alpha and bravo") &&
                       WriteText("levels.bin", "levels") && WriteText("clean.txt", "nothing");
  return written ? 0 : 1;
}
