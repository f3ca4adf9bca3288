// Handles made from one library file share one copy of its tables: found by
// the file's bytes, so that a handle sees the library as it was when it was
// created; released with the last handle; safe to create, use and release
// on many threads at once (the tsan build runs this binary), with the results
// of a handle that shares nothing.
#include "api/shared_tables.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/scan_handle.h"
#include "detection_library.h"
#include "rules/opcodes.h"
#include "support/library_files.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorbask {
namespace {

// Buffers that fire different rules of the detection library, each long
// enough for the search of long patterns to run.
std::vector<std::string> Buffers() {
  const std::string padding(600, '.');
  std::string wide;
  for (const char c : std::string("Wide")) wide += {c, '\0'};
  return {padding, padding + "alpha", padding + "bravo" + padding, "levels" + padding,
          padding + wide + "alpha"};
}

// The detection library with one more rule, as if its file had been rebuilt.
Bytes ChangedLibraryFile() {
  ContainerSource source = testing::DetectionLibrarySource();
  source.rules.push_back(testing::Rule(121, "changed", testing::SigNode(17)));
  return PackLibrary(BuildContainer(source));
}

// What each buffer fires with engine: names and values, in order.
std::vector<std::string> FiredRules(ScanEngine& engine) {
  std::vector<std::string> fired;
  for (const std::string& buffer : Buffers()) {
    const int32_t count =
        ScanEngineRunPass(&engine, reinterpret_cast<const uint8_t*>(buffer.data()),
                          static_cast<uint32_t>(buffer.size()));
    fired.push_back("count " + std::to_string(count));
    ScanEngineForEachFiredRule(engine, [&](int32_t index, double value) {
      const RuleRecord& rule = engine.library->rules[static_cast<size_t>(index)];
      const uint8_t* const stored = engine.library->Name(rule);
      const char* const name = stored ? reinterpret_cast<const char*>(stored) : "";
      fired.push_back(std::string(name) + "=" + std::to_string(value));
    });
  }
  return fired;
}

// What a handle that shares nothing fires for the library file at path.
std::vector<std::string> UnsharedFiredRules(const std::string& path) {
  const SignatureLibraryPtr library = SignatureLibraryLoad(path.c_str());
  const ScanEnginePtr engine = ScanEngineCreate(library.get());
  if (engine == nullptr) return {};
  return FiredRules(*engine);
}

std::vector<std::string> HandleFiredRules(const std::string& path) {
  ScanHandle handle;
  if (!ScanHandleLoad(&handle, path.c_str())) return {};
  std::vector<std::string> fired = FiredRules(*handle.engine);
  ScanHandleClear(&handle);
  return fired;
}

TEST(SharedTables, OneCopyPerLibraryFileBytes) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  const std::string samePath = dir.Write("same.vlb", testing::DetectionLibraryFile());
  const std::string changedPath = dir.Write("changed.vlb", ChangedLibraryFile());

  const ScanTablesPtr first = SharedTablesAcquire(path.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SharedTablesAcquire(path.c_str()), first);
  EXPECT_EQ(SharedTablesAcquire(samePath.c_str()), first);
  const ScanTablesPtr changed = SharedTablesAcquire(changedPath.c_str());
  ASSERT_NE(changed, nullptr);
  EXPECT_NE(changed, first);
  // The same bytes and one more (which the loader takes) are another file.
  Bytes longer = testing::DetectionLibraryFile();
  longer.push_back(0);
  const ScanTablesPtr fromLonger = SharedTablesAcquire(dir.Write("longer.vlb", longer).c_str());
  ASSERT_NE(fromLonger, nullptr);
  EXPECT_NE(fromLonger, first);
}

TEST(SharedTables, AHandleKeepsTheLibraryAsItWasWhenCreated) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  const std::vector<std::string> before = UnsharedFiredRules(path);
  ScanHandle old;
  ASSERT_TRUE(ScanHandleLoad(&old, path.c_str()));

  dir.Write("detect.vlb", ChangedLibraryFile());
  const std::vector<std::string> after = UnsharedFiredRules(path);
  ASSERT_NE(after, before);
  ScanHandle renewed;
  ASSERT_TRUE(ScanHandleLoad(&renewed, path.c_str()));
  EXPECT_NE(renewed.engine->tables, old.engine->tables);
  EXPECT_EQ(FiredRules(*old.engine), before);
  EXPECT_EQ(FiredRules(*renewed.engine), after);
  ScanHandleClear(&old);
  ScanHandleClear(&renewed);
}

TEST(SharedTables, ACopyGoesWithItsLastHandle) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  ScanHandle first, second;
  ASSERT_TRUE(ScanHandleLoad(&first, path.c_str()));
  ASSERT_TRUE(ScanHandleLoad(&second, path.c_str()));
  ASSERT_EQ(first.engine->tables, second.engine->tables);
  const std::weak_ptr<const ScanTables> copy = first.engine->tables;
  ScanHandleClear(&first);
  EXPECT_FALSE(copy.expired());
  ScanHandleClear(&second);
  EXPECT_TRUE(copy.expired());
}

TEST(SharedTables, WhatIsNotALibraryGivesNoCopyAndSpoilsNone) {
  testing::TempDir dir;
  const std::string path = dir.Write("detect.vlb", testing::DetectionLibraryFile());
  // The live copy's bytes with one changed and one fewer.
  Bytes damaged = testing::DetectionLibraryFile();
  damaged[damaged.size() / 2] ^= 0x40;
  Bytes shorter = testing::DetectionLibraryFile();
  shorter.pop_back();
  const ScanTablesPtr held = SharedTablesAcquire(path.c_str());
  ASSERT_NE(held, nullptr);
  for (const std::string& bad :
       {dir.File("absent.vlb"), dir.Write("damaged.vlb", damaged),
        dir.Write("shorter.vlb", shorter), dir.Write("empty.vlb", Bytes{})}) {
    EXPECT_EQ(SharedTablesAcquire(bad.c_str()), nullptr) << bad;
  }
  EXPECT_EQ(SharedTablesAcquire(nullptr), nullptr);
  EXPECT_EQ(SharedTablesAcquire(path.c_str()), held);
}

#if !defined(_WIN32)
// A pipe is no library file, even when what is written into it are the bytes
// of a live copy: it is refused after one open (a second would wait for
// another writer).
TEST(SharedTables, APipeIsRefusedAfterOneOpen) {
  testing::TempDir dir;
  const Bytes library = testing::DetectionLibraryFile();
  const ScanTablesPtr held = SharedTablesAcquire(dir.Write("detect.vlb", library).c_str());
  ASSERT_NE(held, nullptr);
  const std::string pipe = dir.File("pipe.vlb");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The writer may find the reader gone.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    if (std::FILE* const file = std::fopen(pipe.c_str(), "wb")) {
      std::fwrite(library.data(), 1, library.size(), file);
      std::fclose(file);
    }
  });
  EXPECT_EQ(SharedTablesAcquire(pipe.c_str()), nullptr);
  // Lets the writer's open return even if nothing opened the pipe.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (reader >= 0) close(reader);
  std::signal(SIGPIPE, previous);
}
#endif

// Threads create handles of two libraries, scan and release them, so that
// copies are made, shared and released while others use them.
TEST(SharedTablesThreads, HandlesOnManyThreadsFindWhatUnsharedHandlesFind) {
  testing::TempDir dir;
  const std::vector<std::string> paths = {dir.Write("detect.vlb", testing::DetectionLibraryFile()),
                                          dir.Write("changed.vlb", ChangedLibraryFile())};
  const std::vector<std::vector<std::string>> expected = {UnsharedFiredRules(paths[0]),
                                                          UnsharedFiredRules(paths[1])};
  ASSERT_NE(expected[0], expected[1]);
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const size_t which = static_cast<size_t>(t + round) % paths.size();
        if (HandleFiredRules(paths[which]) != expected[which]) ++mismatches[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace vorbask
