// One console per desktop: a second `dravik FILE` hands FILE to the
// running console, through a socket only the user may reach.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gui/console_app.h"
#include "gui/console_handoff.h"
#include "gui/main_frame.h"
#include "gui_test_util.h"
#include "tools/assembler.h"

namespace {

namespace fs = std::filesystem;

TEST(HandOffMessage, OnlyAWholeValidMessageIsTaken) {
  const std::string longPath = "/" + std::string(kHandOffLongestPath, 'a');
  std::string many = "DRAVIK-OPEN 1\n";
  for (size_t i = 0; i <= kHandOffMostFiles; ++i) many += "/f" + std::to_string(i) + "\n";
  many += "END\n";
  const struct {
    const char* name;
    std::string message;
    bool taken;
    std::vector<std::string> files;
  } cases[] = {
      {"two files", FormatHandOff({"/home/ann/squares.a", "/tmp/x y.deck"}), true,
       {"/home/ann/squares.a", "/tmp/x y.deck"}},
      {"none: only to the front", FormatHandOff({}), true, {}},
      {"another header", "OPEN 1\n/a\nEND\n", false, {}},
      {"a relative path", "DRAVIK-OPEN 1\nsquares.a\nEND\n", false, {}},
      {"a control character", "DRAVIK-OPEN 1\n/a\tb\nEND\n", false, {}},
      {"a path too long", "DRAVIK-OPEN 1\n" + longPath + "\nEND\n", false, {}},
      {"too many files", many, false, {}},
      {"no END", "DRAVIK-OPEN 1\n/a\n", false, {}},
      {"more after END", "DRAVIK-OPEN 1\n/a\nEND\n/b\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files{"left over"};
    std::string why;
    EXPECT_EQ(ParseHandOff(c.message, &files, &why), c.taken) << why;
    EXPECT_EQ(files, c.files);
    if (!c.taken) EXPECT_FALSE(why.empty());
  }
}

class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConsole();
    socket_ = wxGetApp().HandOffSocket();
    ASSERT_FALSE(socket_.empty());
    folder_ = testMediaRoot + "/handoff";
    fs::create_directories(folder_);
    fs::copy_file(DRAVIK_SOURCE_DIR "/examples/squares.a", folder_ + "/squares.a",
                  fs::copy_options::overwrite_existing);
    const AsmResult assembled = AssembleSource(folder_ + "/squares.a", AsmOptions{TheConsole().libraryFolder});
    ASSERT_TRUE(assembled.ok) << assembled.error;
    std::string error;
    ASSERT_TRUE(WriteAssembledDeck(assembled, folder_ + "/squares.deck", &error)) << error;
    std::ofstream(TheUnits().ReaderDeckPath(), std::ios::trunc) << "";
  }
  void TearDown() override {
    ResetConsole();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string socket_, folder_;
};

// The socket and its folder are the user's alone.
TEST_F(HandOff, TheSocketIsTheUsersOnly) {
  struct stat st {};
  ASSERT_EQ(lstat(socket_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string folder = socket_.substr(0, socket_.rfind('/'));
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
}

// `dravik FILE`, started while this console runs, ends with status 0 and
// this console opens FILE as Load Binary Deck... would.
TEST_F(HandOff, ASecondDravikHandsItsFileToTheRunningConsole) {
  const std::string deck = folder_ + "/squares.deck";
  // (Bounded: a second console that did not hand over would wait on its
  // message box. Under AddressSanitizer the toolkit's own allocations left
  // at its exit, which the suite's suppressions cover in-process, are not
  // counted against the second console's status.)
  const std::string command = std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" timeout 60 '") +
                              DRAVIK_BINARY_DIR + "/dravik' '" + deck + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(PumpUntil([&] { return ReadAll(TheUnits().ReaderDeckPath()) == ReadAll(deck); }, 10000));
  EXPECT_TRUE(seams.messages.empty()) << seams.messages[0];
  EXPECT_TRUE(TheConsole().frame->IsShown());
}

// A message that is not a valid hand-off is refused whole: nothing opened.
TEST_F(HandOff, AnInvalidMessageIsRefusedAndOpensNothing) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string message = "DRAVIK-OPEN 1\n" + folder_ + "/squares.deck\nrelative.deck\nEND\n";
  ASSERT_EQ(send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  char reply[256] = {};
  pollfd p{fd, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 10000), 0);
  ASSERT_GT(recv(fd, reply, sizeof reply - 1, 0), 0);
  close(fd);
  EXPECT_EQ(std::string(reply).rfind("REFUSED: ", 0), 0u) << reply;
  Pump(200);
  EXPECT_TRUE(ReadAll(TheUnits().ReaderDeckPath()).empty());
}

}  // namespace
