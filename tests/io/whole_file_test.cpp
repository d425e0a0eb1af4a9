// Files written whole keep what names and guards them (the old file's
// mode, a symbolic link and the file it names) and never open what is no
// regular file; files read whole stop at their limit with a message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "io/whole_file.h"
#include "io_fixture.h"

namespace iotest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A file that can't be opened reads as "", so a missing result fails the comparison with the
// expected text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class WholeFile : public ::testing::Test {
 protected:
  WholeFile() : root_(MakeTestFolder("dravik-whole")) {}
  ~WholeFile() override {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the whole test run.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string root_;
};

TEST_F(WholeFile, AWriteKeepsTheModeAndTheLinkAndRefusesWhatIsNoFile) {
  struct Case {
    const char* name;
    std::string target;                // the path written
    std::function<void()> make;        // what is there before
    // Matched as a part of the message, not the whole; being empty or not also picks which half of
    // the loop runs.
    std::string refused;               // "" when written
    std::string written;               // the file that gets the text
    // 0 skips the mode check, as for the new file, which has no earlier mode to keep.
    int mode;                          // its permission bits after, or 0
  };
  const Case cases[] = {
      {"a new file", Path("new.txt"), [] {}, "", Path("new.txt"), 0},
      {"a 0600 file", Path("private.txt"),
       [&] {
         std::ofstream(Path("private.txt")) << "old";
         fs::permissions(Path("private.txt"), fs::perms::owner_read | fs::perms::owner_write);
       },
       "", Path("private.txt"), 0600},
      {"a link into a dotfiles folder", Path("link.conf"),
       [&] {
         fs::create_directories(Path("dotfiles"));
         std::ofstream(Path("dotfiles/real.conf")) << "old";
         // 0400 + 0200 + 0040 gives the 0640 expected after the write.
         fs::permissions(Path("dotfiles/real.conf"), fs::perms::owner_read | fs::perms::owner_write |
                                                         fs::perms::group_read);
         // The link's text is relative, so it resolves from the link's own folder, root_, and not
         // from the working directory.
         fs::create_symlink("dotfiles/real.conf", Path("link.conf"));
       },
       "", Path("dotfiles/real.conf"), 0640},
      {"a folder", Path("folder"), [&] { fs::create_directories(Path("folder")); }, "it is a folder", "", 0},
      {"a FIFO", Path("fifo"), [&] { ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0); }, "not a regular file",
       "", 0},
      {"a missing folder", Path("none/file.txt"), [] {}, "No such file or directory", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup runs just before its own write, and all cases share one root_, so their names must
    // not collide. An ASSERT failing inside make leaves only the lambda.
    c.make();
    const std::string why = WriteWholeFile(c.target, "new text");
    if (!c.refused.empty()) {
      EXPECT_THAT(why, HasSubstr(c.refused));
      // Both functions word a refusal alike, except for the missing folder: the write gives the
      // system's text, the check says "is missing".
      EXPECT_THAT(WholeFileTargetProblem(c.target), HasSubstr(c.refused == "No such file or directory"
                                                                   ? "is missing"
                                                                   : c.refused));
      continue;
    }
    EXPECT_EQ(why, "");
    EXPECT_EQ(WholeFileTargetProblem(c.target), "");
    EXPECT_EQ(ReadAll(c.written), "new text");
    // Only the link case differs here. is_symlink looks at the link itself, so a write that put a
    // regular file in its place would fail.
    if (c.written != c.target) {
      EXPECT_TRUE(fs::is_symlink(c.target));
    }
    if (c.mode != 0) {
      struct stat info;
      ASSERT_EQ(::stat(c.written.c_str(), &info), 0);
      // The mask drops the file type bits that st_mode also carries.
      EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(c.mode));
    }
  }
  // Nothing is left beside the files.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".new-")));
  }
}

TEST_F(WholeFile, AReadStopsAtItsLimitAndNeverWaits) {
  std::ofstream(Path("small")) << "twelve bytes";
  std::ofstream(Path("large")) << "x";
  // 3u << 20 is 3145728 bytes, three times the 1048576 passed as the limit below.
  fs::resize_file(Path("large"), 3u << 20);
  // With no writer, an ordinary blocking open for reading would hang the test here.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directories(Path("folder"));
  struct Case {
    const char* name;
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"within the limit", Path("small"), ""},
      {"past the limit", Path("large"), "larger than 1 MB"},
      {"a FIFO nobody writes", Path("fifo"), "not a regular file"},
      {"a folder", Path("folder"), "it is a folder"},
      {"missing", Path("none"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both results start with stale values, so the checks below prove that each call sets them, on
    // failure too.
    std::string text = "left over";
    int error = -1;
    const std::string why = ReadWholeFile(c.path, 1u << 20, &text, &error);
    EXPECT_THAT(why, HasSubstr(c.why));
    // HasSubstr("") matches any text, so only this line catches an unexpected message in the
    // successful case.
    EXPECT_EQ(why.empty(), c.why.empty()) << why;
    EXPECT_EQ(text, c.why.empty() ? "twelve bytes" : "");
    // Refusals by limit or file type leave error at 0, just as success does; only the returned
    // message tells them apart.
    EXPECT_EQ(error, c.path == Path("none") ? ENOENT : 0);
  }
}

}  // namespace
}  // namespace iotest
