// The data folder lookup: the inputs given, the folders made in a
// temporary tree laid out as a build tree or an installed prefix.
#include "tools/data_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "io/media.h"

namespace fs = std::filesystem;

namespace {

// The tests make folders under a temporary root and hand the lookup its inputs as arguments, so
// the values of the environment variables are given without changing the process's environment.
// Results are compared as strings, which also checks the form of each path.
class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-datadir-XXXXXX";
    // A fatal failure here keeps the test body from running with an empty root_, where its paths
    // would start at the file system's root.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Make(const std::string& folder) {
    fs::create_directories(root_ + "/" + folder);
    return root_ + "/" + folder;
  }
  // Null stands for a variable that is not set. The executable is only a path to start from: the
  // tests never create the file itself.
  DataFolders Find(const std::string& executable, const char* dataDir = nullptr,
                   const char* library = nullptr) {
    DataLookup lookup;
    lookup.executable = executable;
    lookup.dataDir = dataDir;
    lookup.library = library;
    return FindDataFolders(lookup);
  }
  std::string root_;
};

TEST_F(DataDir, InstalledPrefixIsFoundFromTheExecutableWithoutDotDot) {
  Make("usr/bin");
  const std::string data = Make("usr/share/dravik");
  const DataFolders found = Find(root_ + "/usr/bin/dravik");
  EXPECT_TRUE(found.found);
  // A path left as usr/bin/../share/dravik would name the same folder but fail this comparison.
  EXPECT_EQ(found.pictures, data);
  EXPECT_EQ(found.runtime, data + "/runtime");
  EXPECT_EQ(found.examples, data + "/examples");
  EXPECT_EQ(found.searched, "");
}

TEST_F(DataDir, BuildTreeFolderBesideTheExecutableComesFirst) {
  const std::string beside = Make("build/share/dravik");
  Make("share/dravik");   // what ../share/dravik of the build folder would be
  // Both folders exist, so only the order of the lookup decides between them.
  const DataFolders found = Find(root_ + "/build/dravik-cli");
  EXPECT_EQ(found.pictures, beside);
}

TEST_F(DataDir, NamedFolderIsTakenAsItStandsEvenWhenMissing) {
  Make("usr/share/dravik");
  // The slash at the end has to go, or the runtime folder would come out as mine//runtime. This
  // folder is never made, and the installed one that does exist must not replace it.
  const std::string named = root_ + "/mine/";
  const DataFolders found = Find(root_ + "/usr/bin/dravik", named.c_str());
  EXPECT_EQ(found.pictures, root_ + "/mine");
  EXPECT_EQ(found.runtime, root_ + "/mine/runtime");
  // Empty means unset.
  EXPECT_EQ(Find(root_ + "/usr/bin/dravik", "").pictures, root_ + "/usr/share/dravik");
}

TEST_F(DataDir, NothingFoundNamesEveryPlaceLookedAt) {
  const DataFolders found = Find(root_ + "/bin/dravik");
  EXPECT_FALSE(found.found);
  EXPECT_EQ(found.pictures, "");
  EXPECT_EQ(found.runtime, "");
  // The text is checked by its parts, not its wording: the variable, the folder beside the
  // executable, and the one a level up.
  EXPECT_NE(found.searched.find("DRAVIK_DATA_DIR"), std::string::npos);
  EXPECT_NE(found.searched.find(root_ + "/bin/share/dravik"), std::string::npos);
  EXPECT_NE(found.searched.find(root_ + "/share/dravik"), std::string::npos);
}

TEST_F(DataDir, LibraryVariableOverridesOnlyTheRuntimeFolder) {
  const std::string data = Make("usr/share/dravik");
  // Nothing here creates the library folder, and it is still taken as given.
  const DataFolders found = Find(root_ + "/usr/bin/dravik-cli", nullptr, "/opt/lib701");
  EXPECT_EQ(found.runtime, "/opt/lib701");
  EXPECT_EQ(found.pictures, data);
  EXPECT_EQ(Find(root_ + "/usr/bin/dravik-cli", nullptr, "").runtime, data + "/runtime");
  // Also with no data folder at all.
  EXPECT_EQ(Find(root_ + "/bin/dravik-cli", nullptr, "/opt/lib701").runtime, "/opt/lib701");
}

TEST_F(DataDir, MissingPictureNamesThePathLookedAt) {
  std::string error;
  EXPECT_EQ(ImageFilePath("knob-0.png", root_ + "/nowhere", &error), "");
  EXPECT_EQ(error, "Can't access image file " + root_ + "/nowhere/knob-0.png");
  const std::string data = Make("data");
  // An empty file is enough, since the lookup returns a path and does not judge the picture's
  // contents.
  FILE* picture = std::fopen((data + "/knob-0.png").c_str(), "w");
  ASSERT_NE(picture, nullptr);
  std::fclose(picture);
  EXPECT_EQ(ImageFilePath("knob-0.png", data), data + "/knob-0.png");
}

}  // namespace
