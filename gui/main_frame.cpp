// The main window with its menus.
#include "gui/main_frame.h"

#include <algorithm>

#include "core/debug.h"
#include "core/disasm.h"
#include "core/panel.h"
#include "core/run.h"
#include "dravik_version.h"
#include "gui/editor.h"
#include "gui/events.h"
#include "gui/io_panel.h"
#include "gui/log_frame.h"
#include "gui/operator_panel.h"
#include "gui/program_dialog.h"
#include "gui/seams.h"
#include "gui/source_debugger.h"
#include "tools/decks.h"
#include "tools/operator_desk.h"
#include "tools/pl0.h"
#include "tools/source_map.h"


const char* const kMainTitle = "ELECTRONIC DATA PROCESSING MACHINE          TYPE 701";

WindowGeometry ComputeWindowGeometry(const wxRect& area, const wxSize& mainChrome,
                                     const wxSize& frameChrome) {
  const int componentsWidth = kComponentsWidth + frameChrome.x;
  const int mainWidth = std::min(kPanelWidth + mainChrome.x,
                                 std::max(area.width - componentsWidth, area.width / 2));
  const int mainHeight = std::min(kPanelHeight + mainChrome.y,
                                  std::max(area.height - (kLogLeastHeight + frameChrome.y), area.height / 2));
  WindowGeometry g;
  g.main = wxRect(area.x, area.y, mainWidth, mainHeight);
  g.components = wxRect(area.x + mainWidth, area.y, area.width - mainWidth, area.height);
  g.log = wxRect(area.x, area.y + mainHeight, mainWidth, area.height - mainHeight);
  return g;
}

// ---------------------------------------------------------------------------
// Main window

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
  EVT_MENU(wxID_ABOUT, MainFrame::OnAbout)
  EVT_MENU(wxID_EXIT, MainFrame::OnExit)
  EVT_MENU(ID_CONVERT_TO_BINARY, MainFrame::OnConvertToBinary)
  EVT_MENU(ID_DUMP_BINARY, MainFrame::OnDumpBinary)
  EVT_MENU(ID_DUMP_MEMORY, MainFrame::OnDumpMemory)
  EVT_MENU(ID_START, MainFrame::OnStart)
  EVT_MENU(ID_COMPILE_PL0, MainFrame::OnCompilePl0)
  EVT_MENU(ID_HELP_MANUAL, MainFrame::OnHelp)
  EVT_MENU(ID_HELP_PRINCIPLES, MainFrame::OnHelp)
  EVT_MENU(ID_HELP_WEB_PAGE, MainFrame::OnHelp)
  EVT_MENU(ID_SHOW_ALL_WINDOWS, MainFrame::OnShowAllWindows)
  EVT_MENU(ID_TRACE_TO_LOG, MainFrame::OnTraceToLog)
  EVT_MENU(ID_BREAK_AT_ENTRY, MainFrame::OnBreakAtEntry)
  EVT_MENU(ID_WATCH_ENTRY, MainFrame::OnWatchEntry)
  EVT_MENU(ID_CLEAR_BREAKPOINTS, MainFrame::OnClearBreakpoints)
  EVT_CLOSE(MainFrame::OnClose)
  EVT_LOG_FLUSH(MainFrame::OnLogFlush)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(Console& console, const wxString& title, const wxPoint& pos, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, kMainFrameStyle), console(console) {
  auto* debug = new wxMenu;
  debug->Append(ID_DUMP_MEMORY, "Dump Electrostatic &Memory", "Dump memory to Log window");
  debug->Append(ID_START, "S&tart\tCtrl+R", "Start");
  debug->AppendSeparator();
  debug->AppendCheckItem(ID_TRACE_TO_LOG, "Trace to Log",
                         "Every executed instruction to the Log window");
  debug->Append(ID_BREAK_AT_ENTRY, "Break at...",
                "Set or clear a breakpoint at an address, a label or a source line");
  debug->Append(ID_WATCH_ENTRY, "Watch...",
                "Set or clear a watchpoint on an address or a variable");
  debug->Append(ID_CLEAR_BREAKPOINTS, "Clear Breakpoints", "Clear every breakpoint and watchpoint");
  auto* view = new wxMenu;
  view->Append(ID_SHOW_ALL_WINDOWS, "Show All &Windows\tF4", "Show all windows");
  AppendZoomItems(view);
  console.sourceDebugger->AddMenuItems(this, debug, view);
  wxMenu* file = BuildFileMenu();
  console.workbench->AddMenuItems(this, file, view);
  auto* help = new wxMenu;
  help->Append(ID_HELP_MANUAL, "&Manual\tF1", "View the manual");
  help->Append(ID_HELP_PRINCIPLES, "Principles of Operation", "View IBM 701 Principles of Operation");
  help->Append(ID_HELP_WEB_PAGE, "701 Web Page", "Go to 701 web page");
  help->AppendSeparator();
  help->Append(wxID_ABOUT, "&About Dravik", "Show the version and the authors");
  // The layout of a GNOME or KDE program: File, View, the program's own
  // menus, Help.
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(view, "&View");
  bar->Append(BuildUnitsMenu(), "&Units");
  bar->Append(debug, "&Debug");
  bar->Append(help, "&Help");
  SetMenuBar(bar);

  panel = new OperatorPanel(this, console);
}

// File: preparing programs and decks; the program editor puts its items
// (Open Program... Ctrl+O, Save Ctrl+S) first, Console::InstallDesktopFiles
// the saved machine and Open Recent before the first separator.
wxMenu* MainFrame::BuildFileMenu() {
  auto* file = new wxMenu;
  file->Append(ID_CONVERT_TO_BINARY, "Convert to &Binary...", "Convert octal file to binary deck");
  file->Append(ID_DUMP_BINARY, "Dump Binary...", "Dump binary deck to log");
  file->Append(ID_COMPILE_PL0, "Compile PL/0...", "Compile PL/0 to Assembler");
  // Compiles, assembles into the card reader and leaves LOAD to run it.
  const int compileAndLoad =
      file->Append(wxID_ANY, "Compile, Assemble and Load PL/0...",
                   "Compile PL/0 to out.a, assemble it and load the deck in the card reader")
          ->GetId();
  Bind(wxEVT_MENU, &MainFrame::OnCompileAssembleAndLoad, this, compileAndLoad);
  file->AppendSeparator();
  file->Append(wxID_EXIT, "&Quit\tCtrl+Q", "End the program (a run is stopped first)");
  return file;
}

// Units: every act of the components window, through the handlers its
// buttons reach (the same desk acts); a tape act first chooses its unit
// there, as a click on the unit's button does.
wxMenu* MainFrame::BuildUnitsMenu() {
  auto* units = new wxMenu;
  const struct {
    const char* label;
    int button;
    const char* help;
  } kReaderAndPunch[] = {
      {"&Assemble and Load Deck...", ID_IO_ASSEMBLE, "Assemble a source into the card reader's deck"},
      {"&Load Binary Deck...", ID_IO_LOAD_DECK, "Put a binary deck in the card reader"},
      {"&Run Again", ID_IO_RUN_AGAIN, "The reader's deck back at its first card, and LOAD"},
      {"&Save Deck...", ID_IO_SAVE_DECK, "Save the card punch's cards as a deck"},
      {"&Empty Punch", ID_IO_EMPTY_PUNCH, "Take the cards out of the card punch"},
  };
  auto press = [this](int button) {
    IOComponentsPanel* panel = console.ComponentsPanel();
    if (!panel) return;
    // The menu is a plain press: no Ctrl held.
    panel->loadDeck->SetControlDown(false);
    wxCommandEvent click(wxEVT_BUTTON, button);
    click.SetEventObject(panel);
    panel->ProcessWindowEvent(click);
  };
  for (const auto& item : kReaderAndPunch) {
    const int id = units->Append(wxID_ANY, item.label, item.help)->GetId();
    Bind(wxEVT_MENU, [press, button = item.button](wxCommandEvent&) { press(button); }, id);
    if (item.button == ID_IO_RUN_AGAIN) units->AppendSeparator();
  }
  units->AppendSeparator();
  // A tape's or a drum's act: the unit chosen in the window first.
  auto unitActs = [this, press, units](const char* kind, int firstRadio, bool tape,
                                       std::initializer_list<std::pair<const char*, int>> acts) {
    for (int unit = 0; unit < 4; ++unit) {
      auto* menu = new wxMenu;
      for (const auto& [label, button] : acts) {
        const int id = menu->Append(wxID_ANY, label)->GetId();
        Bind(wxEVT_MENU, [this, press, unit, tape, firstRadio, button = button](wxCommandEvent&) {
          IOComponentsPanel* panel = console.ComponentsPanel();
          if (!panel) return;
          wxRadioButton* radio = tape ? panel->tapeRadios[unit] : panel->drumRadios[unit];
          radio->SetValue(true);
          wxCommandEvent choose(wxEVT_RADIOBUTTON, firstRadio + unit);
          choose.SetEventObject(radio);
          choose.SetInt(1);
          panel->ProcessWindowEvent(choose);
          press(button);
        }, id);
      }
      units->AppendSubMenu(menu, wxString::Format("%s &%d", kind, unit + 1));
    }
  };
  unitActs("Tape", ID_IO_TAPE_1, true,
           {{"Mount &Scratch", ID_IO_MOUNT_SCRATCH}, {"S&ave Scratch...", ID_IO_SAVE_SCRATCH},
            {"Mount Sa&ved...", ID_IO_MOUNT_SAVED}, {"&Rewind", ID_IO_REWIND_TAPE}, {"&Unmount", ID_IO_UNMOUNT_TAPE}});
  units->AppendSeparator();
  unitActs("Drum", ID_IO_DRUM_1, false,
           {{"&Clear Drum...", ID_IO_CLEAR_DRUM}, {"&Load Drum From...", ID_IO_LOAD_DRUM},
            {"&Save Drum As...", ID_IO_SAVE_DRUM}, {"C&ontents", ID_IO_VIEW_DRUM}});
  units->AppendSeparator();
  const struct {
    const char* label;
    int button;
    const char* help;
  } kPrinter[] = {{"Change &Paper", ID_IO_CHANGE_PAPER, "New paper on the printer"},
                  {"Save Paper As...", ID_IO_SAVE_PAPER, "Save the printer's paper as PDF or text"},
                  {"Print...", ID_IO_PRINT_PAPER, "Print the printer's paper"}};
  for (const auto& item : kPrinter) {
    const int id = units->Append(wxID_ANY, item.label, item.help)->GetId();
    Bind(wxEVT_MENU, [press, button = item.button](wxCommandEvent&) { press(button); }, id);
  }
  return units;
}

// View: the panel's size (fitted to the window, or zoomed and scrolled)
// and the main window on the whole screen.
void MainFrame::AppendZoomItems(wxMenu* view) {
  view->AppendSeparator();
  view->Append(wxID_ZOOM_IN, "Zoom &In\tCtrl++", "Draw the panel larger");
  view->Append(wxID_ZOOM_OUT, "Zoom &Out\tCtrl+-", "Draw the panel smaller");
  view->Append(wxID_ZOOM_100, "&Fit to Window\tCtrl+0", "Draw the panel at the size of its window");
  view->AppendCheckItem(ID_FULL_SCREEN, "F&ull Screen\tF11", "The operator's panel on the whole screen");
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (panel) panel->ZoomIn(); }, wxID_ZOOM_IN);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (panel) panel->ZoomOut(); }, wxID_ZOOM_OUT);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { if (panel) panel->SetZoom(0); }, wxID_ZOOM_100);
  Bind(wxEVT_MENU, [this](wxCommandEvent& event) { ShowFullScreen(event.IsChecked(), wxFULLSCREEN_NOCAPTION | wxFULLSCREEN_NOBORDER); },
       ID_FULL_SCREEN);
}

void MainFrame::OnAbout(wxCommandEvent&) {
  gMessageBox("Dravik " DRAVIK_VERSION ", an IBM 701 emulator. Copyright (c) the Dravik authors.",
              "Dravik",
              wxOK | wxICON_INFORMATION, this);
}

// Exit and the close box end the program the same way. A program still
// running is stopped first, between two instructions, and its run ends as a
// STOP ends it: the printer's pending line, the punch's partial card, the
// open tape record's gap and the tapes' buffered words reach their files.
// What a debugger's stop left half made is finished the same way.
// The worker only queues events to the windows, so waiting for it here on
// the GUI thread cannot deadlock. The windows then go; the application's
// main loop ends with the last of them.
void MainFrame::EndProgram() {
  if (panel) panel->timer.Stop();
  StopAndWait(console.machine);
  FinishUnitWork(console.machine);
  console.KeepSettings();
  console.DestroyWindows();
}

// Unsaved edits in the editor are asked about first; Cancel keeps the
// console open.
void MainFrame::OnExit(wxCommandEvent&) {
  if (console.workbench->CanClose(this)) EndProgram();
}

void MainFrame::OnClose(wxCloseEvent& event) {
  if (event.CanVeto() && !console.workbench->CanClose(this)) {
    event.Veto();
    return;
  }
  EndProgram();
}

void MainFrame::OnStart(wxCommandEvent& event) {
  if (panel) panel->OnButtonStart(event);
}

void MainFrame::OnDumpMemory(wxCommandEvent&) {
  DumpMemory(console.machine);
  console.RefreshPanel();
}

void MainFrame::OnConvertToBinary(wxCommandEvent&) {
  wxWindow* parent = console.ComponentsWindow() ? console.ComponentsWindow() : this;
  if (console.RefuseWhileRunning("punch a converted deck", parent)) return;
  const wxString text = console.ChooseFile("text", parent, "Convert text file to binary card deck and punch.",
                                           "Text files (*.txt)|*.txt", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (text.empty()) return;
  // The converted deck replaces the punch's cards, none of them saved.
  if (const int cards = PunchedCards(console.machine);
      cards > 0 && !console.AskToDiscard(
                       wxString::Format("The card punch holds %d card%s not saved with Save Deck.\n"
                                        "Replace them with the converted deck and discard them?",
                                        cards, cards == 1 ? "" : "s"),
                       parent, "Discard Cards")) {
    return;
  }
  const DeskResult converted = ConvertTextToPunch(console.machine, std::string(text.utf8_str()));
  console.FlushLog();
  if (!converted.ok) {
    if (!converted.error.empty()) ShowMessage(wxString::FromUTF8(converted.error.c_str()), parent);
    return;
  }
  console.ShowPunchedCards(converted.cards);
}

// The chosen deck is listed where it is; the card reader keeps its deck.
void MainFrame::OnDumpBinary(wxCommandEvent&) {
  const wxString deck = console.ChooseFile("deck", this, "Choose binary deck to dump.",
                                           "Binary deck (*.deck)|*.deck", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (deck.empty()) return;
  console.machine.log.Append(DeckListing(std::string(deck.utf8_str())));
  console.RefreshPanel();
}

// out.a goes beside the source, or in the per-user folder when the
// source's folder can't be written or is the shipped examples; the log
// then says where.
void MainFrame::OnCompilePl0(wxCommandEvent&) {
  const wxString source = console.ChooseProgramFile(ProgramDialog::kCompile, this, "Choose PL/0 file to compile.",
                                                    "PL/0 files (*.pl0)|*.pl0|Text files (*.txt)|*.txt");
  if (source.empty()) return;
  const DeskResult compiled =
      CompileToOutA(console.machine, std::string(source.utf8_str()), console.Pl0OutputFolders());
  if (compiled.ok) {
    console.machine.log.Print("Compiled %s to %s\n", static_cast<const char*>(source.utf8_str()),
                              compiled.path.c_str());
  }
  console.FlushLog();
  // Success is the log's line; only a failure needs the operator's eye.
  if (!compiled.ok) ShowMessage(wxString::FromUTF8(compiled.error.c_str()), this);
  console.ShowAllWindows();
}

// Compile PL/0... and Assemble and Load Deck... in one: the out.a written
// beside the source goes into the card reader, and LOAD runs it.
void MainFrame::OnCompileAssembleAndLoad(wxCommandEvent&) {
  if (console.RefuseWhileRunning("assemble into the card reader", this)) return;
  console.FlushLog();
  console.machine.log.Print(nullptr);
  const wxString source = console.ChooseProgramFile(
      ProgramDialog::kCompile, this, "Choose PL/0 file to compile, assemble and load in card reader.",
      "PL/0 files (*.pl0)|*.pl0|Text files (*.txt)|*.txt");
  if (source.empty()) return;
  console.CompileIntoReader(source, this);
  console.ShowAllWindows();
}

void MainFrame::OnHelp(wxCommandEvent& event) {
  const char* path = event.GetId() == ID_HELP_MANUAL ? "/new/701/Programming-the-IBM-701.pdf"
                     : event.GetId() == ID_HELP_PRINCIPLES ? "/new/701/24-6042-1_701_PrincOps.pdf"
                                                           : "/701/";
  console.OpenInBrowser(DocumentationUrl(path, console.data.pictures), this);
}

void MainFrame::OnShowAllWindows(wxCommandEvent&) { console.ShowAllWindows(); }

// --- the debugger: every change is listed in the log ------------------------

void MainFrame::OnTraceToLog(wxCommandEvent& event) {
  SetTraceToLog(console.machine, event.IsChecked());
  console.RefreshPanel();
}

static uint32_t EntryAddress(Machine& m) {
  MachineAccess access(m);
  return EntryBankValue(m.instructionEntry) & kAddressMask;
}

// The address, label or line the operator names in the small dialog, which
// starts with the INSTRUCTION ENTRY switches' address; "" when cancelled.
// A map lets the operator use the program's names.
static wxString AskWhere(MainFrame* frame, Console& console, const wxString& caption, const char* names) {
  wxString prompt = "Address (decimal, or octal with a leading 0)";
  if (console.sourceDebugger->Map()) prompt += wxString(", ") + names;
  prompt += ":";
  wxString text = gTextEntry(frame, prompt, caption, wxString::Format("%u", EntryAddress(console.machine)));
  return text.Trim().Trim(false);
}

// A second Break at... or Watch... on a place already set clears it. A
// point named by the program's names follows the program's words to the
// next program; one set by address goes with its program.
void MainFrame::AskForPoint(DebugPointKind kind) {
  const bool breakpoint = kind == DebugPointKind::kBreakpoint;
  const wxString caption = breakpoint ? "Break at" : "Watch";
  const wxString words = AskWhere(this, console, caption, breakpoint ? "label or FILE:LINE" : "variable or label");
  if (words.empty()) return;
  bool set = false;
  std::string error;
  if (!console.sourceDebugger->Points().Toggle(console.machine, kind, std::string(words.utf8_str()), &set,
                                               &error)) {
    ShowMessage(caption + " " + words + ": " + wxString::FromUTF8(error.c_str()), this);
    return;
  }
  console.sourceDebugger->ShowPoints();
}

void MainFrame::OnBreakAtEntry(wxCommandEvent&) { AskForPoint(DebugPointKind::kBreakpoint); }

void MainFrame::OnWatchEntry(wxCommandEvent&) { AskForPoint(DebugPointKind::kWatchpoint); }

void MainFrame::OnClearBreakpoints(wxCommandEvent&) {
  console.sourceDebugger->Points().Clear(console.machine);
  console.sourceDebugger->ShowPoints();
}

void MainFrame::OnLogFlush(wxThreadEvent&) {
  console.logFlushQueued = false;
  console.FlushLog(true);
}

