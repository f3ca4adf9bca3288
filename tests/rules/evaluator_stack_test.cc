// Stack use of the evaluator at its depth limit. The evaluation runs on a
// thread whose stack is a buffer of ours, painted beforehand, so the bytes it
// touched can be counted afterwards. The deepest shapes of code must stay
// within a quarter of a 1 MiB thread stack (the default stack of a Windows
// thread); the measured figures are printed. Windows threads cannot be given
// a painted stack, so there the evaluation runs on a thread that reserves a
// quarter of the default stack, and finishing is the check.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/signature_library.h"
#include "library/writer.h"
#include "rules/evaluator.h"
#include "rules/opcodes.h"
#include "support/library_files.h"

namespace vorbask {
namespace {

constexpr size_t kThreadStack = 1 << 20;
constexpr uint8_t kPaint = 0xA5;

struct Job {
  EvaluationState* state;
  const Bytes* code;  // evaluated when given, else rule 0 of the state
  double value;
};

void* RunJob(void* argument) {
  Job* job = static_cast<Job*>(argument);
  job->value = job->code != nullptr
                   ? EvaluateNode(job->state, job->code->data(),
                                  static_cast<uint32_t>(job->code->size()), nullptr)
                   : EvaluateRule(job->state, 0);
  return nullptr;
}

#if defined(_WIN32)
DWORD WINAPI RunJobOnWindows(void* argument) {
  RunJob(argument);
  return 0;
}

// Windows threads cannot be handed a stack of ours: the job runs on a thread
// that reserves a quarter of a default stack, which it must not overflow (on
// Windows itself; wine does not enforce the reservation). The figure answered
// is that bound.
size_t MeasureStackUse(Job& job) {
  HANDLE thread = CreateThread(nullptr, kThreadStack / 4, RunJobOnWindows, &job,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return SIZE_MAX;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return kThreadStack / 4;
}
#else
// Bytes of stack that the job touched (the thread's own start-up included).
size_t MeasureStackUse(Job& job) {
  void* stack = nullptr;
  if (posix_memalign(&stack, 1 << 16, kThreadStack) != 0) return SIZE_MAX;
  std::memset(stack, kPaint, kThreadStack);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, kThreadStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, RunJob, &job) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  // The stack grows down: the first byte from the bottom that lost its paint
  // is the deepest one used.
  const uint8_t* bytes = static_cast<const uint8_t*>(stack);
  size_t untouched = 0;
  while (untouched < kThreadStack && bytes[untouched] == kPaint) ++untouched;
  std::free(stack);
  return started ? kThreadStack - untouched : SIZE_MAX;
}
#endif

// A chain of rules longer than the limit, each referring to the next one,
// either directly or from inside a counted node.
SignatureLibraryPtr RuleChain(bool throughCountedNode) {
  ContainerSource source;
  for (uint32_t id = 0; id < 2 * kMaxEvaluationDepth; ++id) {
    const Bytes reference = testing::RuleNode(id + 1);
    source.rules.push_back(testing::Rule(
        id, "r", throughCountedNode ? testing::CountedNode(OP_MAX, {reference}) : reference));
  }
  const Bytes container = BuildContainer(source);
  return SignatureLibraryParse(container.data(), static_cast<uint32_t>(container.size()));
}

void Report(const char* shape, size_t bytes) {
#if !defined(_WIN32)
  std::printf("evaluator stack at depth %u, %s: %zu bytes\n", kMaxEvaluationDepth, shape, bytes);
#else
  (void)shape;
  (void)bytes;
#endif
}

TEST(EvaluatorStack, DeepestCodeFitsInAQuarterOfAThreadStack) {
  const Bytes shallow = testing::IntNode(1);
  Job baseline{nullptr, &shallow, 0};
  Report("one constant", MeasureStackUse(baseline));

  const Bytes nested = testing::NestedAdds(kMaxEvaluationDepth - 1);
  Job nestedJob{nullptr, &nested, 0};
  const size_t nestedUse = MeasureStackUse(nestedJob);
  EXPECT_EQ(nestedJob.value, 1);  // the whole depth was walked
  Report("nested counted nodes", nestedUse);
  EXPECT_LE(nestedUse, kThreadStack / 4);

  for (bool counted : {false, true}) {
    const SignatureLibraryPtr library = RuleChain(counted);
    ASSERT_NE(library, nullptr);
    std::vector<uint8_t> evaluated(library->rules.size());
    std::vector<double> values(library->rules.size());
    EvaluationState state{library.get(), nullptr, evaluated.data(), values.data()};
    Job chainJob{&state, nullptr, 0};
    const size_t chainUse = MeasureStackUse(chainJob);
    Report(counted ? "rule chain through counted nodes" : "rule chain", chainUse);
    EXPECT_LE(chainUse, kThreadStack / 4);
  }
}

}  // namespace
}  // namespace vorbask
