// The console: the machine and the three windows that show it.
//
// One Console object owns the 701 (its Machine with the units), builds the
// main window, the input-output components window and the log window, and
// receives the machine's hand-offs (log flush, printed lines, card
// counters), which it queues to the window concerned. Windows get the
// machine and each other's services from it; no window writes another's
// controls.
#pragma once

#include <wx/wx.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/machine.h"
#include "gui/program_dialog.h"
#include "gui/log_budget.h"
#include "gui/seams.h"
#include "io/units.h"
#include "tools/operator_desk.h"
#include "tools/data_dir.h"

// Frame styles: every window resizes and maximizes; the two secondary
// windows have no close box (closing one only hides it), the main window
// has one.
constexpr long kSecondaryFrameStyle =
    wxCAPTION | wxCLIP_CHILDREN | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER;
constexpr long kMainFrameStyle = kSecondaryFrameStyle | wxCLOSE_BOX;

class MainFrame;
class OperatorPanel;
class LogFrame;
class IOComponentsFrame;
class IOComponentsPanel;
class ConsoleSettings;
class SourceDebugger;
class Workbench;

class Console {
 public:
  // A machine whose media are in `mediaFolder`.
  explicit Console(const std::string& mediaFolder);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // "" when every picture the windows show is in `folder`, else the
  // message naming the first one missing ("Can't access image file PATH").
  static std::string MissingPicture(const std::string& folder);
  // Builds and shows the three windows, placed for the screen.
  void BuildWindows();
  // Destroys the three windows (the end of the program); the toolkit
  // deletes them when it next goes idle.
  void DestroyWindows();

  Machine machine;
  Units& units;
  // Where the pictures, the shipped pages and the examples are.
  DataFolders data;
  // Where the assembler looks for `incl` files not found beside the source.
  std::string libraryFolder;
  // The per-user folder for an out.a that can't go beside its source (a
  // read-only folder, the shipped examples): DefaultPl0Folder().
  std::string pl0Folder;
  // The compile items' out.a places: pl0Folder, never the examples.
  Pl0Folders Pl0OutputFolders() const;

  // The windows (the toolkit owns them; null before BuildWindows).
  MainFrame* frame = nullptr;
  IOComponentsFrame* components = nullptr;
  LogFrame* log = nullptr;
  OperatorPanel* Panel() const;
  wxWindow* ComponentsWindow() const;
  IOComponentsPanel* ComponentsPanel() const;

  // Moves the pending log text into the log window, within the log's
  // share of the GUI thread (gui/log_budget.h). A paced flush (the worker's
  // request, the refresh tick) that comes too soon after the last one is
  // put off until its rest is over; the operator's own acts flush at once.
  void FlushLog(bool paced = false);
  // Brings the lamps up to date and flushes the log.
  void RefreshPanel();
  // The log window's share of the GUI thread.
  LogFlushBudget logBudget;
  // Restores and raises the components window and then the log window.
  void ShowAllWindows();

  // START's second half: the worker thread for a run whose claim is held.
  void StartWorker();
  // Refuses (with a message box naming the action) while a program runs:
  // the reader's and punch's files are the running program's media.
  bool RefuseWhileRunning(const wxString& action, wxWindow* parent);
  // Asks before an act discards the operator's work (unsaved cards, a
  // written scratch tape), answered by verbs: `discard` ("Discard Cards")
  // or Keep, Keep the default. True on the discarding verb.
  bool AskToDiscard(const wxString& question, wxWindow* parent, const wxString& discard = "Discard");

  // Assembles `source` into the card reader's deck, as Assemble and Load
  // Deck... does: the deck takes the reader's place only when whole, the
  // reader starts at its first card, memory is reset and cleared. On any
  // failure the reader keeps its deck and a message box ("Assembly Error:
  // ...") says why. Refused (with the same message as the button) while a
  // program runs. True when the reader has the new deck.
  bool AssembleIntoReader(const wxString& source, wxWindow* parent);

  // Opens an address in the user's web browser; when no browser can be
  // started, a short message box and the log say so and why.
  void OpenInBrowser(const wxString& url, wxWindow* parent);

  // The components window's view of the reader's deck and the punch.
  void ShowReaderDeck(const wxString& label);
  void ShowPunchedCards(int cards);

  // --- files from the desktop, the saved machine, the settings -----------------
  // (gui/desktop_files.cpp; the settings file: gui/settings.h)
  // What the console keeps between sessions; null in a console without one.
  std::unique_ptr<ConsoleSettings> settings;
  // Opens a file as the matching menu item would (gui/desktop_files.h): an
  // assembler source, a PL/0 program, a deck or a saved machine. A file it
  // can't use gets that item's message box. True when it was opened.
  bool OpenFile(const wxString& path, wxWindow* parent);
  // Compile, Assemble and Load PL/0... for `source`.
  bool CompileIntoReader(const wxString& source, wxWindow* parent);
  // Load Binary Deck... for `deck`.
  bool LoadDeckIntoReader(const wxString& deck, wxWindow* parent);
  // Save Machine... and Open Machine... for `path`; each refused while a
  // program runs.
  bool SaveMachineTo(const wxString& path, wxWindow* parent);
  bool OpenMachine(const wxString& path, wxWindow* parent);
  // A program dialog (gui/program_dialog.h): it opens where a program was
  // last chosen, in this session or an earlier one, else in the user's
  // home; never in the shipped examples.
  wxString ChooseProgramFile(ProgramDialog which, wxWindow* parent, const wxString& message,
                             const wxString& wildcard);
  // A file dialog (gFileDialog) that opens in the folder the dialog of that
  // kind ("deck", "tape", "text", "machine") was last in, and keeps it.
  wxString ChooseFile(const char* dialog, wxWindow* parent, const wxString& message,
                      const wxString& wildcard, long style);
  // After BuildWindows: the File and View items, the drop targets.
  void InstallDesktopFiles();
  // The windows where the settings kept them (clamped to the screens), and
  // Trace to Log as it was; or where they first stand.
  void PlaceWindowsFromSettings();
  void PlaceWindowsAsFirst();
  // Under a window manager a window takes the place it asks for only once
  // it is on the screen, and its decorations are known only then: the
  // windows are placed again (first places, then the kept ones) once all
  // three are shown and measured, or after a while without a window
  // manager. True from then on.
  bool WindowsPlaced() const { return windowsPlaced_; }
  // Puts a window just shown at `place` (clamped to the screens): at once,
  // and again once the window manager shows it with its decorations.
  void PlaceWhenShown(wxTopLevelWindow* window, const wxRect& place);
  // A window shown is still waiting for its place.
  bool Placing() const { return placing_ != nullptr; }
  // Where the memory window first opens: its kept place, else beside the
  // panel, clear of the main window and its menus.
  wxRect MemoryWindowPlace(const wxSize& size) const;
  // The windows' places and Trace to Log into the settings, and the file
  // written: the end of the program.
  void KeepSettings();
  // The program's source map, names in the log, stepping by source line
  // and the memory window.
  std::unique_ptr<SourceDebugger> sourceDebugger;
  // The program editor (gui/editor.h): its window, Build and Run.
  std::unique_ptr<Workbench> workbench;
  // The card image's pages for the browser, removed with the console.
  HandOffPages handOffPages;

  // The main window's handler of a flush request clears this.
  std::atomic<bool> logFlushQueued{false};
  // A paced flush put off: it runs when the log's rest is over.
  wxTimer logFlushLater;

 private:
  void InstallHooks();
  // False once the console is gone: the windows' handlers outlive it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Tells the operator, in a message box, of each file that began to lose
  // output (a full disk) since the last look; the log has its line too.
  void ReportLostOutput();
  // What a desk act that put a deck in the card reader brings: on success
  // the program's source map and `shown` as the reader's deck, on failure
  // the message; the panel and the log brought up to date either way.
  bool TakeReaderResult(const DeskResult& loaded, const wxString& shown, wxWindow* parent);
  size_t lostFilesReported_ = 0;
  wxTimer placeLater_;
  wxTimer placeOneLater_;
  wxTopLevelWindow* placing_ = nullptr;
  wxRect placingAt_;
  int placingTries_ = 0;
  int placeTries_ = 0;
  bool windowsPlaced_ = false;
  // FlushLog is letting the window repaint (a flush from inside that
  // yield must not yield again).
  bool yieldingForLog_ = false;
};

// The worker thread: a detached thread whose body runs the machine. It
// deletes itself when the run ends.
class RunThread : public wxThread {
 public:
  explicit RunThread(Machine& machine) : wxThread(wxTHREAD_DETACHED), machine(machine) {}

 protected:
  ExitCode Entry() override;

 private:
  Machine& machine;
};
