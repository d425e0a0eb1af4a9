// The console's settings file and the placing of windows on the screens.
#include "gui/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/media.h"
#include "io/whole_file.h"

namespace {

// A window is taken to be on a screen when at least this much of it (a
// grip on its title bar) shows there.
constexpr int kGripWidth = 80;
// A window smaller than the grip has to show its full width or height instead: one 60 pixels wide
// needs 60, not 80.
constexpr int kGripHeight = 40;

// Tries XDG_CONFIG_HOME, HOME and the account's home folder in that order, and returns the first
// that is usable, without the program's own subfolder.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;   // relative values are ignored
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  // getpwuid returns a record that later calls may overwrite, so the path is copied into a string
  // at once.
  if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
    return std::string(account->pw_dir) + "/.config";
  }
  return "/.config";
}

// Far above any settings file (a few KB), far below trouble.
constexpr size_t kMaxSettingsBytes = 1u << 20;

// Writes `text` whole in place of `path` (io/whole_file.h: a link keeps
// its link, the file its mode); "" or the reason.
std::string WriteFile(const std::string& path, const std::string& text) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!folder.empty() && !MakeFolders(folder)) return "can't create the folder " + folder;
  return WriteWholeFile(path, text);
}

wxString WindowKey(const wxString& window, const char* field) {
  // The leading slash makes the key absolute, as in "/Windows/main/X", so the config's current
  // path doesn't matter.
  return "/Windows/" + window + "/" + field;
}

}  // namespace

std::string DefaultSettingsPath() { return ConfigHome() + "/dravik/dravik.conf"; }

wxRect ClampToScreens(const wxRect& window, const std::vector<wxRect>& screens) {
  if (screens.empty()) return window;
  // The screen the window overlaps most, if it shows there enough to be
  // taken hold of; else the primary.
  const wxRect* home = &screens.front();
  long best = 0;
  for (const wxRect& screen : screens) {
    const wxRect shown = screen.Intersect(window);
    // A window at x 1900 on a screen 1920 wide shows only 20 pixels there, less than the grip of
    // 80, so that screen isn't considered.
    if (shown.width < std::min(kGripWidth, window.width) ||
        shown.height < std::min(kGripHeight, window.height)) {
      continue;
    }
    const long area = static_cast<long>(shown.width) * shown.height;
    // On equal areas the earlier screen stays, which favours the primary at the front.
    if (area > best) {
      best = area;
      home = &screen;
    }
  }
  wxRect placed = window;
  // The size is cut before the position is worked out. That keeps the upper bound of each clamp
  // from falling below the lower one, which std::clamp requires. A window at x 1800, 400 wide, on
  // a screen from 0 to 1920 moves to 1520.
  placed.width = std::min(window.width, home->width);
  placed.height = std::min(window.height, home->height);
  placed.x = std::clamp(window.x, home->x, home->x + home->width - placed.width);
  placed.y = std::clamp(window.y, home->y, home->y + home->height - placed.height);
  return placed;
}

std::vector<wxRect> ScreensPresent() {
  std::vector<wxRect> screens;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    wxDisplay display(i);
    // The primary goes to the front whatever its index, because ClampToScreens falls back on the
    // first entry.
    if (display.IsPrimary()) screens.insert(screens.begin(), display.GetClientArea());
    else screens.push_back(display.GetClientArea());
  }
  return screens;
}

ConsoleSettings::ConsoleSettings(std::string path)
    : path_(std::move(path)),
      config_(std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, wxEmptyString,
                                             wxEmptyString, 0)) {}

// Defined here because the header only declares wxFileConfig, and unique_ptr needs the complete
// type to delete it.
ConsoleSettings::~ConsoleSettings() = default;

void ConsoleSettings::Problem(const wxString& message) {
  if (reported_) return;
  // Set even when no hook is installed, so a hook installed after the first problem hears nothing
  // of it or of later ones. Install it before Load.
  reported_ = true;
  if (onProblem) onProblem(message);
}

void ConsoleSettings::Load() {
  std::string text;
  int openError = 0;
  if (std::string why = ReadWholeFile(path_, kMaxSettingsBytes, &text, &openError); !why.empty()) {
    if (openError != ENOENT && openError != ENOTDIR) {   // none there: the defaults
      Problem(wxString::Format("Can't read the settings file %s (%s): the console starts with its "
                               "defaults and will not write over the file.",
                               wxString::FromUTF8(path_.c_str()), wxString::FromUTF8(why.c_str())));
      // A file that is there but can't be read is not replaced by this
      // session's settings.
      path_.clear();
    }
    return;
  }
  wxLogNull quiet;   // a line the config can't parse is skipped, not shown
  wxMemoryInputStream in(text.data(), text.size());
  config_ = std::make_unique<wxFileConfig>(in);
  config_->SetPath("/Recent");
  recent_.Load(*config_);
  config_->SetPath("/");
}

bool ConsoleSettings::Save() {
  // Load clears the path of an unreadable file and has reported it already, so this fails without
  // a message.
  if (path_.empty()) return false;
  // The group is removed first, so no entry from an earlier, different list survives beside the
  // new ones.
  config_->DeleteGroup("/Recent");
  config_->SetPath("/Recent");
  recent_.Save(*config_);
  config_->SetPath("/");
  // The text is built in memory first, so trouble while producing it never touches the file on
  // disk.
  wxMemoryOutputStream out;
  {
    wxLogNull quiet;
    if (!config_->Save(out)) {
      Problem(wxString::Format("Can't write the settings file %s", wxString::FromUTF8(path_.c_str())));
      return false;
    }
  }
  std::string text(out.GetLength(), '\0');
  out.CopyTo(text.data(), text.size());
  if (std::string why = WriteFile(path_, text); !why.empty()) {
    Problem(wxString::Format("Can't write the settings file %s (%s)", wxString::FromUTF8(path_.c_str()),
                             wxString::FromUTF8(why.c_str())));
    return false;
  }
  return true;
}

std::optional<wxRect> ConsoleSettings::WindowPlace(const wxString& window) const {
  long x = 0, y = 0, width = 0, height = 0;
  // All four values must be there. A place with one missing counts as none, so no half-filled
  // rectangle gets out.
  if (!config_->Read(WindowKey(window, "X"), &x) || !config_->Read(WindowKey(window, "Y"), &y) ||
      !config_->Read(WindowKey(window, "Width"), &width) ||
      !config_->Read(WindowKey(window, "Height"), &height)) {
    return std::nullopt;
  }
  // Sizes a hand-edited file may hold: none, or beyond any screen.
  constexpr long kLimit = 100000;
  // Tested as long, before the casts to int. Within these limits x + width is at most 200000, so
  // later sums on the rectangle can't overflow.
  if (width <= 0 || height <= 0 || width > kLimit || height > kLimit || x < -kLimit || x > kLimit ||
      y < -kLimit || y > kLimit) {
    return std::nullopt;
  }
  return wxRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                static_cast<int>(height));
}

// Changes only the config in memory, as the other setters do. The file follows at the next Save.
void ConsoleSettings::SetWindowPlace(const wxString& window, const wxRect& place) {
  config_->Write(WindowKey(window, "X"), static_cast<long>(place.x));
  config_->Write(WindowKey(window, "Y"), static_cast<long>(place.y));
  config_->Write(WindowKey(window, "Width"), static_cast<long>(place.width));
  config_->Write(WindowKey(window, "Height"), static_cast<long>(place.height));
}

void ConsoleSettings::ForgetWindowPlaces() { config_->DeleteGroup("/Windows"); }

wxString ConsoleSettings::LastFolder(const wxString& dialog) const {
  return config_->Read("/Folders/" + dialog, wxString());
}

void ConsoleSettings::SetLastFolderOf(const wxString& dialog, const wxString& file) {
  const wxString folder = wxFileName(file).GetPath();
  // "/a/b/deck.txt" keeps "/a/b". A bare file name has no folder and leaves the remembered one
  // alone.
  if (!folder.empty()) config_->Write("/Folders/" + dialog, folder);
}

bool ConsoleSettings::TraceToLog() const { return config_->ReadBool("/Debug/TraceToLog", false); }

void ConsoleSettings::SetTraceToLog(bool on) { config_->Write("/Debug/TraceToLog", on); }

// The fallback is true here and false for TraceToLog, so a new settings file starts with names
// shown and no trace.
bool ConsoleSettings::ShowSourceNames() const { return config_->ReadBool("/Debug/ShowSourceNames", true); }

void ConsoleSettings::SetShowSourceNames(bool on) { config_->Write("/Debug/ShowSourceNames", on); }

wxString ConsoleSettings::PaneLayout() const { return config_->Read("/Windows/ProgramsPanes", wxString()); }

void ConsoleSettings::SetPaneLayout(const wxString& layout) { config_->Write("/Windows/ProgramsPanes", layout); }
