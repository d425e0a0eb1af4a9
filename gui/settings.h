// What the console keeps from one session to the next: the places and
// sizes of its three windows, the folders its file dialogs were last in,
// Trace to Log and the recent programs and decks (File -> Open Recent).
//
// The settings live in one wxFileConfig file, $XDG_CONFIG_HOME/dravik/
// dravik.conf (an absolute XDG_CONFIG_HOME only, else ~/.config). The file
// is read whole at start-up and written whole, into a new file beside it
// that then takes its place, when the console ends. A file that can't be
// read or written is reported once, through the hook; the console goes on
// with what it has (the defaults, or the settings of this session).
//
// A window's place is kept as it was; where it is shown is ClampToScreens
// of it, so a window never opens off the screens present (a monitor gone,
// a smaller screen).
#pragma once

#include <wx/filehistory.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class wxFileConfig;

// The settings file by the XDG rule.
std::string DefaultSettingsPath();

// `window` placed on the screens (their client areas; the first is the
// primary): on the screen it overlaps most, or on the primary when it
// overlaps none enough to be taken hold of, moved and shrunk as needed to
// lie wholly inside it.
wxRect ClampToScreens(const wxRect& window, const std::vector<wxRect>& screens);

// The client areas of the displays present, the primary first.
std::vector<wxRect> ScreensPresent();

// Recent files kept: File -> Open Recent.
constexpr size_t kRecentFiles = 9;

class ConsoleSettings {
 public:
  explicit ConsoleSettings(std::string path = DefaultSettingsPath());
  ~ConsoleSettings();
  ConsoleSettings(const ConsoleSettings&) = delete;
  ConsoleSettings& operator=(const ConsoleSettings&) = delete;

  // A file that can't be read or written: the message, once per session.
  // Unset, the message is dropped.
  std::function<void(const wxString& message)> onProblem;

  // Reads the file; a missing file is no problem (the defaults).
  void Load();
  // Writes everything; false (reported) when the file can't be written.
  bool Save();
  const std::string& Path() const { return path_; }

  // A window's place as kept ("main", "components", "log"), or none.
  std::optional<wxRect> WindowPlace(const wxString& window) const;
  void SetWindowPlace(const wxString& window, const wxRect& place);
  // Every window's place forgotten: View -> Reset Window Layout.
  void ForgetWindowPlaces();

  // The folder a file dialog ("program", "deck", "tape", "machine", ...)
  // was last in, or "".
  wxString LastFolder(const wxString& dialog) const;
  // Keeps the folder of `file`.
  void SetLastFolderOf(const wxString& dialog, const wxString& file);

  bool TraceToLog() const;
  void SetTraceToLog(bool on);
  // Debug -> Show Source Names: on unless the user turned it off.
  bool ShowSourceNames() const;
  void SetShowSourceNames(bool on);

  // The Programs window's panes as wxAUI keeps their layout; "" none.
  wxString PaneLayout() const;
  void SetPaneLayout(const wxString& layout);

  // The recent files, the newest first: the console attaches its menu.
  wxFileHistory& Recent() { return recent_; }

 private:
  void Problem(const wxString& message);

  std::string path_;
  std::unique_ptr<wxFileConfig> config_;
  wxFileHistory recent_{kRecentFiles};
  bool reported_ = false;
};
