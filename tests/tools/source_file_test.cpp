// The editor's source files: saved whole or not at all, with their mode and
// link kept; the errors' places.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tools/tool_fixture.h"
#include "tools/source_file.h"

namespace {

class SourceFile : public ToolTest {};

TEST_F(SourceFile, SaveKeepsModeAndLink) {
  const std::string real = Write("real.pl0", "old");
  ASSERT_EQ(chmod(real.c_str(), 0750), 0);
  ASSERT_EQ(symlink(real.c_str(), Path("link.pl0").c_str()), 0);
  std::string error;
  ASSERT_TRUE(SaveSourceText(Path("link.pl0"), "print 1.\n", &error)) << error;
  struct stat info;
  ASSERT_EQ(lstat(Path("link.pl0").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(Read(real), "print 1.\n");
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // A new file is made; nothing else is left in the folder.
  ASSERT_TRUE(SaveSourceText(Path("new.a"), "  stop 1\n", &error)) << error;
  EXPECT_EQ(Read(Path("new.a")), "  stop 1\n");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 3);
}

// A save that can't be made names the file and the reason and changes
// nothing: a folder that is missing, a folder in the file's place, a
// folder that can't be written (not for root, who writes anywhere).
TEST_F(SourceFile, AFailedSaveLeavesTheFile) {
  std::string error;
  EXPECT_FALSE(SaveSourceText(Path("nowhere/p.a"), "lost", &error));
  EXPECT_EQ(error.rfind("Can't save " + Path("nowhere/p.a") + ": ", 0), 0u) << error;
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
  std::filesystem::create_directories(Path("folder.a"));
  EXPECT_FALSE(SaveSourceText(Path("folder.a"), "lost", &error));
  EXPECT_EQ(error.rfind("Can't save " + Path("folder.a") + ": ", 0), 0u) << error;
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder.a")));

  std::string text;
  EXPECT_FALSE(ReadSourceText(Path("missing.a"), &text, &error));
  EXPECT_EQ(error, "Can't open " + Path("missing.a") + ": No such file or directory");
  EXPECT_FALSE(ReadSourceText(Path("folder.a"), &text, &error));
  EXPECT_EQ(error, "Can't open " + Path("folder.a") + ": not a regular file");

  const std::string path = Write("ro/p.a", "kept");
  ASSERT_EQ(chmod(Path("ro").c_str(), 0500), 0);
  const bool saved = SaveSourceText(path, "lost", &error);
  chmod(Path("ro").c_str(), 0700);
  if (geteuid() != 0) {
    EXPECT_FALSE(saved);
    EXPECT_EQ(error.rfind("Can't save " + path + ": ", 0), 0u) << error;
    EXPECT_EQ(Read(path), "kept");
  }
}

TEST(SourceErrors, SplitsPathLineAndMessage) {
  struct Case {
    std::string error;
    bool split;
    std::string path;
    int line;
    std::string message;
  };
  const Case cases[] = {
      {"Compile Error: /a/p.pl0:3: expected 'then' before 'print'", true, "/a/p.pl0", 3,
       "expected 'then' before 'print'"},
      {"Assembly Error: lib/print.a:40: Label not found: [x]\n", true, "lib/print.a", 40, "Label not found: [x]"},
      {"/odd:name/p.a:12: bad", true, "/odd:name/p.a", 12, "bad"},
      {"/a/b:c/p.a:7: bad", true, "/a/b:c/p.a", 7, "bad"},
      {"Compile Error: Can't open /a/p.pl0", false, "", 0, ""},
      {"Assembly Error: Can't write the card reader's deck /m/r.deck: No space", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    std::string path, message;
    int line = 0;
    EXPECT_EQ(SplitSourceError(c.error, &path, &line, &message), c.split) << c.error;
    if (!c.split) continue;
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
