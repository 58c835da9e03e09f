// Starting a worker's thread: what each answer of the system means, through stand-ins for
// pthread_attr_init, pthread_create and the address-space probe's mmap, and the probe against a
// real address space.
#include "platform/handoff/detached_thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "tests/process_runner.h"

namespace {

// Stand-ins for the calls, each answering as told and noting how it was called.
struct Answers {
  static inline int create = 0;    // pthread_create's answer
  static inline int mapError = 0;  // 0: the probe's map succeeds; else it fails with this errno
  static inline int creates = 0, maps = 0, unmaps = 0;
  static inline void* mapped = nullptr;
  static inline void* unmapped = nullptr;
  static inline std::size_t mappedBytes = 0, unmappedBytes = 0;
  static inline bool detached = false;
  static inline std::size_t stack = 0;

  static void reset(int createAnswer, int mapAnswer) {
    create = createAnswer, mapError = mapAnswer;
    creates = maps = unmaps = 0;
    mapped = unmapped = nullptr;
    mappedBytes = unmappedBytes = 0;
    detached = false, stack = 0;
  }
  static int fakeCreate(pthread_t*, const pthread_attr_t* attributes, void* (*)(void*), void*) {
    ++creates;
    int state = 0;
    detached =
        pthread_attr_getdetachstate(attributes, &state) == 0 && state == PTHREAD_CREATE_DETACHED;
    pthread_attr_getstacksize(attributes, &stack);
    return create;
  }
  static void* fakeMap(void*, std::size_t bytes, int, int, int, off_t) {
    ++maps;
    mappedBytes = bytes;
    if (mapError != 0) {
      errno = mapError;
      return MAP_FAILED;
    }
    static char somewhere;
    mapped = &somewhere;
    return mapped;
  }
  static int fakeUnmap(void* at, std::size_t bytes) {
    ++unmaps;
    unmapped = at, unmappedBytes = bytes;
    return 0;
  }
};

// pthread_attr_init answering `attributesAnswer`: the real one when 0.
int attributesAnswer = 0;
int fakeInitAttributes(pthread_attr_t* attributes) {
  return attributesAnswer == 0 ? pthread_attr_init(attributes) : attributesAnswer;
}

ThreadCalls standIns(bool probe) {
  ThreadCalls calls;
  calls.initAttributes = fakeInitAttributes;
  calls.create = Answers::fakeCreate;
  calls.map = Answers::fakeMap;
  calls.unmap = Answers::fakeUnmap;
  calls.probe = probe;
  return calls;
}

void* nothing(void*) { return nullptr; }

const char* nameOf(ThreadStart start) {
  switch (start) {
    case ThreadStart::started:
      return "started";
    case ThreadStart::noMemory:
      return "no memory";
    case ThreadStart::refused:
      return "refused";
  }
  return "?";
}

// pthread_create's answers: a want of memory, as both C libraries report it, is told from any
// other refusal. The thread asked for is detached, with a small stack.
TEST(DetachedThread, EachAnswerOfTheSystemMeansItsOwnStart) {
  struct Case {
    int answer;
    ThreadStart start;
  };
  const Case cases[] = {
      {0, ThreadStart::started},       {EAGAIN, ThreadStart::noMemory},
      {ENOMEM, ThreadStart::noMemory}, {EPERM, ThreadStart::refused},
      {EINVAL, ThreadStart::refused},  {ENOSYS, ThreadStart::refused},
  };
  for (const Case& c : cases) {
    Answers::reset(c.answer, 0);
    const ThreadStart start = startDetachedThread(nothing, nullptr, standIns(false));
    EXPECT_STREQ(nameOf(start), nameOf(c.start)) << "pthread_create answered " << c.answer;
    EXPECT_EQ(Answers::creates, 1);
    EXPECT_EQ(Answers::maps, 0) << "no probe was asked for";
    EXPECT_TRUE(Answers::detached);
    EXPECT_GT(Answers::stack, 0u);
    EXPECT_LE(Answers::stack, std::size_t{4} << 20);
  }
}

// The attributes, which FreeBSD's C library allocates: no memory for them is a want of memory,
// and no thread is asked for.
TEST(DetachedThread, AttributesWithoutMemoryAreAWantOfMemory) {
  struct Case {
    int answer;
    ThreadStart start;
    int creates;
  };
  const Case cases[] = {{ENOMEM, ThreadStart::noMemory, 0},
                        {EINVAL, ThreadStart::refused, 0},
                        {0, ThreadStart::started, 1}};
  for (const Case& c : cases) {
    Answers::reset(0, 0);
    attributesAnswer = c.answer;
    const ThreadStart start = startDetachedThread(nothing, nullptr, standIns(false));
    EXPECT_STREQ(nameOf(start), nameOf(c.start)) << "pthread_attr_init answered " << c.answer;
    EXPECT_EQ(Answers::creates, c.creates) << "pthread_attr_init answered " << c.answer;
  }
  attributesAnswer = 0;
}

// The address-space probe (FreeBSD's): a map that finds no room is a want of memory and no
// thread is asked for; another failure is a refusal; a map that succeeds is given back whole
// before the thread is asked for, which then answers for itself.
TEST(DetachedThread, TheProbeTellsNoRoomFromARefusal) {
  struct Case {
    int mapError, createAnswer;
    ThreadStart start;
    int creates;
  };
  const Case cases[] = {
      {ENOMEM, 0, ThreadStart::noMemory, 0}, {EINVAL, 0, ThreadStart::refused, 0},
      {EACCES, 0, ThreadStart::refused, 0},  {0, 0, ThreadStart::started, 1},
      {0, EAGAIN, ThreadStart::noMemory, 1}, {0, EPERM, ThreadStart::refused, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map error " << c.mapError << ", create " << c.createAnswer);
    Answers::reset(c.createAnswer, c.mapError);
    const ThreadStart start = startDetachedThread(nothing, nullptr, standIns(true));
    EXPECT_STREQ(nameOf(start), nameOf(c.start));
    EXPECT_EQ(Answers::maps, 1);
    EXPECT_EQ(Answers::creates, c.creates);
    EXPECT_GE(Answers::mappedBytes, std::size_t{2} << 20) << "a huge page and a stack, at least";
    EXPECT_EQ(Answers::unmaps, c.mapError == 0 ? 1 : 0);
    if (c.mapError == 0) {
      EXPECT_EQ(Answers::unmapped, Answers::mapped);
      EXPECT_EQ(Answers::unmappedBytes, Answers::mappedBytes);
    }
  }
}

std::atomic<int> ran{0};
void* countRun(void*) {
  ran.fetch_add(1);
  parkThisThread();
}

// Through the system's own calls, the thread runs; with the probe too, which Linux leaves out.
TEST(DetachedThread, TheSystemsCallsStartAThreadThatRuns) {
  for (const bool probe : {false, true}) {
    ThreadCalls calls;
    calls.probe = probe;
    const int before = ran.load();
    ASSERT_STREQ(nameOf(startDetachedThread(countRun, nullptr, calls)), "started");
    for (int tries = 0; tries < 1000 && ran.load() == before; ++tries) usleep(10000);
    EXPECT_EQ(ran.load(), before + 1) << (probe ? "with" : "without") << " the probe";
  }
}

// The probe against a real address space with no room left for it: a want of memory, and no
// thread asked for. In a child, under an address-space limit a little above what it uses.
TEST(DetachedThread, TheProbeFindsARealAddressSpaceFull) {
  if (sanitizerShadowMemory) GTEST_SKIP() << "sanitizer shadow memory exceeds any such limit";
  if (throughEmulator()) GTEST_SKIP() << "the limit would bind the emulator, not the program";
  const pid_t child = fork();
  if (child == 0) {
    const auto size = static_cast<rlim_t>(addressSpaceInUse());
    const rlimit limit{size + (1 << 20), size + (1 << 20)};  // less than a huge page more
    if (size == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    ThreadCalls calls;
    calls.create = Answers::fakeCreate;
    calls.probe = true;
    Answers::reset(0, 0);
    const ThreadStart start = startDetachedThread(nothing, nullptr, calls);
    _exit(start == ThreadStart::noMemory && Answers::creates == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
