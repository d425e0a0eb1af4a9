// The manual against the program: every menu, menu item and button the
// console shows is named in the shipped manual, so a control added or
// renamed without its page fails here.
#include <gtest/gtest.h>

#include <wx/menu.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "gui/io_panel.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui/widgets.h"
#include "gui_test_util.h"

namespace {

// The words a reader sees: tags dropped, the entities used in the pages
// decoded, every run of white space one blank.
std::string ManualText() {
  std::string text;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(DRAVIK_SOURCE_DIR) + "/assets/manual")) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    text += ' ';
  }
  text = std::regex_replace(text, std::regex("<[^>]*>"), " ");
  for (const auto& [entity, character] :
       {std::pair{"&rarr;", "->"}, {"&ndash;", "-"}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
        {"&quot;", "\""}, {"&nbsp;", " "}}) {
    text = std::regex_replace(text, std::regex(entity), character);
  }
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// A label as the manual writes it: no mnemonic, accelerator, "..." or
// unit number ("Mount Scratch on 2", "Rewind 2"); one blank between words.
std::string Plain(const wxString& label) {
  std::string text = wxMenuItem::GetLabelText(label).ToStdString();
  text = std::regex_replace(text, std::regex("(\\.\\.\\.)?$"), "");
  text = std::regex_replace(text, std::regex(" on [0-9]$"), "");
  // "Rewind 2", "Load Drum 1 From": the unit's number goes too.
  text = std::regex_replace(text, std::regex(" [0-9]( |$)"), "$1");
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// The panel letters some legends one under another ("P O W E R"): names
// are compared without their blanks.
std::string Unspaced(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

void AddMenu(const wxMenu* menu, std::set<std::string>* names) {
  for (const wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    // The recent files' entries are the files' names, not controls.
    if (item->GetId() >= wxID_FILE1 && item->GetId() <= wxID_FILE9) continue;
    names->insert(Plain(item->GetItemLabel()));
    if (item->GetSubMenu()) AddMenu(item->GetSubMenu(), names);
  }
}

void AddControls(const wxWindow* window, std::set<std::string>* names) {
  for (const wxWindow* child : window->GetChildren()) {
    if (const auto* big = dynamic_cast<const BigButton*>(child)) {
      names->insert(Plain(big->Legend()));
    } else if (dynamic_cast<const wxButton*>(child)) {
      names->insert(Plain(child->GetLabel()));
    }
    // The tape units' radio buttons show what is mounted, not a name.
    AddControls(child, names);
  }
}

TEST(Manual, NamesEveryMenuItemAndButtonOfTheConsole) {
  ResetConsole();
  std::set<std::string> names;
  const wxMenuBar* bar = TheConsole().frame->GetMenuBar();
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    names.insert(Plain(bar->GetMenuLabel(i)));
    AddMenu(bar->GetMenu(i), &names);
  }
  const wxWindow* const windows[] = {TheConsole().frame, TheConsole().ComponentsWindow(),
                                     TheConsole().log};
  for (const wxWindow* window : windows) {
    AddControls(window, &names);
  }
  names.erase("");
  ASSERT_GT(names.size(), 20u);   // the walk found the controls
  const std::string manual = Unspaced(ManualText());
  for (const std::string& name : names) {
    EXPECT_NE(manual.find(Unspaced(name)), std::string::npos)
        << "the manual does not name \"" << name << "\"";
  }
}

}  // namespace
