// The shipped keypunch page (assets/keypunch/index.html) in a real browser:
// headless Chromium loads it with a known card in its address and dumps the
// page as drawn, and the holes and the printer's line are read back from the
// drawing. Everything the browser writes (its profile, its temporary files)
// goes into one private folder, removed afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The card: column (1..72) to its 12-bit code, bit r = punch row r as the
// machine numbers them (bit 0 row 9 ... bit 9 row 0, bit 10 row 11, bit 11
// row 12), and the character the Type 716 prints for it.
struct Column {
  int column;
  unsigned code;
  const char* printed;
};
const Column kCard[] = {
    {1, 0x900, "A"},    // 12 and 1
    {2, 0x001, "9"},    // 9
    {3, 0x400, "-"},    // 11
    {10, 0x442, "$"},   // 11, 3 and 8
    {36, 0x200, "0"},   // 0
    {71, 0x280, "S"},   // 0 and 2
    {72, 0x201, "Z"},   // 0 and 9
};

// The page's address query: "?q=%5C" and two 6-bit bytes per column.
std::string CardQuery() {
  unsigned codes[73] = {};
  for (const Column& c : kCard) codes[c.column] = c.code;
  std::string query = "?q=%5C";
  char hex[16];
  for (int column = 1; column <= 72; ++column) {
    std::snprintf(hex, sizeof hex, "%02x%02x", codes[column] >> 6, codes[column] & 0x3f);
    query += hex;
  }
  return query;
}

// The punch row names from the top of the card, as printed on it.
const char* const kRowNames[12] = {"12", "11", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// The row from the top of the card of code bit `bit`.
int RowFromTop(int bit) { return 11 - bit; }

class KeypunchPage : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dravik-keypunch-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Runs Chromium headless with the browser's own folders in ours; its
  // status, standard output in `out`.
  int Chromium(const std::string& arguments, const std::string& out) {
    const std::string home = (dir_ / "home").string();
    fs::create_directories(home);
    const std::string command =
        "cd " + Quote(home) + " && HOME=" + Quote(home) + " TMPDIR=" + Quote(home) +
        " XDG_CONFIG_HOME=" + Quote(home) + " XDG_CACHE_HOME=" + Quote(home) +
        " timeout 300 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
        " --disable-background-networking --disable-component-update --disable-sync"
        " --user-data-dir=" + Quote((dir_ / "profile").string()) + " " + arguments + " >" +
        Quote(out) + " 2>" + Quote((dir_ / "stderr").string()) + " </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
};

TEST_F(KeypunchPage, DrawsTheCardsHolesAndThePrinterLine) {
  const std::string version = (dir_ / "version").string();
  if (Chromium("--version", version) != 0 || ReadFile(version).find("Chromium") == std::string::npos) {
    GTEST_SKIP() << "Chromium can't run here (" << ReadFile(dir_ / "stderr").substr(0, 300)
                 << "); scripts/install-deps.sh test installs it";
  }
  const std::string page =
      "file://" + fs::absolute(DRAVIK_SOURCE_DIR "/assets/keypunch/index.html").string() + CardQuery();
  const std::string dom = (dir_ / "dom.html").string();
  ASSERT_EQ(Chromium("--dump-dom " + Quote(page), dom), 0) << ReadFile(dir_ / "stderr");
  const std::string html = ReadFile(dom);
  ASSERT_NE(html.find("<svg"), std::string::npos) << html.substr(0, 500);
  EXPECT_NE(html.find("<p id=\"message\"></p>"), std::string::npos) << "the page reported an error";

  // The holes: one rectangle each, at x = 43 + 12.6 (column - 1) and
  // y = 74 + 29 (row from the top).
  std::set<std::pair<int, int>> expected;   // column, row from the top
  for (const Column& c : kCard) {
    for (int bit = 0; bit < 12; ++bit) {
      if ((c.code >> bit) & 1) expected.insert({c.column, RowFromTop(bit)});
    }
  }
  std::set<std::pair<int, int>> drawn;
  const std::regex rect(R"re(<rect x="([0-9.]+)" y="([0-9.]+)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), rect); it != std::sregex_iterator();
       ++it) {
    const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    const int column = static_cast<int>(std::lround((x - 43) / 12.6)) + 1;
    const int row = static_cast<int>(std::lround((y - 74) / 29));
    EXPECT_NEAR(x, 43 + 12.6 * (column - 1), 0.01);
    EXPECT_NEAR(y, 74 + 29.0 * row, 0.01);
    drawn.insert({column, row});
  }
  for (const auto& [column, row] : expected) {
    EXPECT_TRUE(drawn.count({column, row})) << "no hole in column " << column << ", row "
                                            << kRowNames[row];
  }
  for (const auto& [column, row] : drawn) {
    EXPECT_TRUE(expected.count({column, row})) << "a hole too many in column " << column
                                               << ", row " << kRowNames[row];
  }

  // The printer's line above the rows: the punched columns' characters.
  std::map<int, std::string> printed;
  const std::regex text(R"re(<text x="([0-9.]+)" y="45"[^>]*>([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), text); it != std::sregex_iterator();
       ++it) {
    const int column = static_cast<int>(std::lround((std::stod((*it)[1]) - 46.3) / 12.6)) + 1;
    printed[column] = (*it)[2];
  }
  std::map<int, std::string> wanted;
  for (const Column& c : kCard) wanted[c.column] = c.printed;
  EXPECT_EQ(printed, wanted);
}

}  // namespace
