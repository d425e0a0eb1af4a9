// The pending log text and the machine listings that go into it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "core/panel.h"
#include "machine_fixture.h"

namespace {

int flushRequests = 0;
void CountFlush() { ++flushRequests; }

class Log : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    flushRequests = 0;
    m.log.SetFlushHook(CountFlush);
  }
  void TearDown() override {
    m.log.SetFlushHook(nullptr);
    MachineTest::TearDown();
  }
};

TEST_F(Log, GrowsByTheMessagePlus2000) {
  // A new machine: the log has no storage yet, so this is its first message.
  m.log.Print("%s", "");
  ASSERT_EQ(m.log.Capacity(), kLogFirstAllocation);
  m.log.Print("%s", std::string(1000, 'a').c_str());
  m.log.Print("%s", std::string(500, 'a').c_str());
  EXPECT_EQ(m.log.Capacity(), kLogFirstAllocation);
  m.log.Print("%s", std::string(600, 'b').c_str());
  EXPECT_EQ(m.log.Capacity(), 1500u + 600u + 1u + 2000u);
  // A flush empties the text but keeps the storage.
  m.log.Take();
  EXPECT_EQ(m.log.Capacity(), 4101u);
}

// Text the pending buffer finds no memory for is lost output, counted as a
// failed write of the log would be. The memory runs short in a child
// process under an address-space limit.
TEST_F(Log, TextWithNoMemoryForItIsCountedLost) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The address space the child has now, in bytes.
    auto mapped = [] {
      long pages = 0;
      if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
      }
      return static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    };
    LogSink log;
    log.Print("kept until the growth fails\n");
    // Larger than all the address space already mapped, so that no free
    // memory the heap holds can take it: its growth needs new address
    // space, which the limit refuses.
    const size_t before = mapped();
    if (before == 0) _exit(2);
    const std::string big(before + (16 << 20), 'x');
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(mapped()) + (8 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    log.Append(big);
    _exit(log.Lost() == 1 && log.Peek().empty() ? 0 : 10 + static_cast<int>(log.Lost()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(Log, FlushRequestedAboveAThousandCharacters) {
  m.log.Print("%s", std::string(1000, 'x').c_str());
  EXPECT_EQ(flushRequests, 0);
  m.log.Print("y");
  EXPECT_EQ(flushRequests, 1);
}

TEST_F(Log, MessagesAreCutAt1023Characters) {
  m.log.Print("%s", std::string(5000, 'z').c_str());
  EXPECT_EQ(m.log.Take().size(), 1023u);
}

TEST_F(Log, KeepsTheLastThousandLines) {
  for (int i = 0; i < 1000; ++i) m.log.Print("line %d\n", i);
  m.log.Print("new\n");
  std::string text = m.log.Take();
  EXPECT_EQ(text.substr(0, 7), "line 0\n");
  EXPECT_EQ(text.substr(text.size() - 4), "new\n");

  for (int i = 0; i < 1001; ++i) m.log.Print("line %d\n", i);
  m.log.Print("new\n");
  text = m.log.Take();
  EXPECT_EQ(text.rfind("*** 1 line of the log dropped here\nline 1\n", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 1001);
}

// The thread that shows the log keeps its text whole (a memory dump, a
// deck listing); another thread's text is cut to its last 1000 lines, with
// a line saying how many went.
TEST_F(Log, OnlyOtherThreadsTextIsCutAndTheCutIsCounted) {
  m.log.SetShowingThread(std::this_thread::get_id());
  for (int i = 0; i < 1500; ++i) m.log.Print("dump %d\n", i);
  std::thread worker([this] {
    for (int i = 0; i < 2500; ++i) m.log.Print("worker %d\n", i);
  });
  worker.join();
  m.log.Print("after\n");
  const std::string text = m.log.Take();
  EXPECT_EQ(text.substr(0, 7), "dump 0\n");
  EXPECT_NE(text.find("dump 1499\n*** 1499 lines of the log dropped here\nworker 1499\n"),
            std::string::npos);
  EXPECT_EQ(text.find("worker 1498\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 18), "worker 2499\nafter\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1500 + 1 + 1001 + 1);

  // A flush starts the count anew.
  std::thread again([this] {
    for (int i = 0; i < 1002; ++i) m.log.Print("w %d\n", i);
  });
  again.join();
  size_t whole = 99;
  EXPECT_EQ(m.log.Take(&whole).rfind("*** 1 line of the log dropped here\nw 1\n", 0), 0u);
  EXPECT_EQ(whole, 0u);

  // The taker learns where the showing thread's text ends: up to its last
  // append, what stood before it included.
  std::thread before([this] { m.log.Print("early\n"); });
  before.join();
  m.log.Print("mine\n");
  std::thread after([this] { m.log.Print("theirs\n"); });
  after.join();
  EXPECT_EQ(m.log.Take(&whole), "early\nmine\ntheirs\n");
  EXPECT_EQ(whole, 11u);
  m.log.SetShowingThread(std::thread::id());
}

TEST_F(Log, NullFormatDiscardsPendingText) {
  m.log.Print("lost\n");
  m.log.Print(nullptr);
  m.log.Print("kept\n");
  EXPECT_EQ(m.log.Take(), "kept\n");
}

TEST_F(Log, MemoryDumpOfAllOnes) {
  ResetAndClear(m);
  m.log.Take();
  DumpMemory(m);
  EXPECT_EQ(m.log.Take(),
            "   0: 262143 0777777     0: - COPY     4095\n"
            "   ... rest same as above ...\n");
}

TEST_F(Log, MemoryDumpCollapsesAgainstTheLastPrintedCell) {
  m.memory[12] = 0110003;
  DumpMemory(m);
  EXPECT_EQ(m.log.Take(),
            "   0:      0 0000000     0: + STOP     0   \n"
            "   ... same as above ...\n"
            "  12:  36867 0110003    12: + ADD      3   \n"
            "  13:      0 0000000    13: + STOP     0   \n"
            "   ... rest same as above ...\n");
}

// Without a showing thread (a machine of its own) the dump is cut too.
TEST_F(Log, MemoryDumpOfAllDifferentCellsKeepsTheLastLines) {
  for (uint32_t i = 0; i < kMemorySize; ++i) m.memory[i] = i;
  DumpMemory(m);
  const std::string text = m.log.Take();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 1001);
  EXPECT_EQ(text.rfind("*** 3095 lines of the log dropped here\n", 0), 0u) << text.substr(0, 80);
  EXPECT_EQ(text.find("same as above"), std::string::npos);
  EXPECT_NE(text.find("4095:   4095 0007777  4095: + STOP     4095\n"), std::string::npos);
}

}  // namespace
