// The input-output components window's panel.
#include "gui/io_panel.h"

#include "gui/source_debugger.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/events.h"
#include "gui/main_frame.h"
#include "gui/paper_view.h"
#include "gui/operator_panel.h"
#include "gui/drum_window.h"
#include "io/glance.h"
#include "gui/console.h"
#include "gui/program_dialog.h"
#include "gui/seams.h"
#include "io/media.h"
#include "io/units.h"
#include "tools/operator_desk.h"

// Builds the window where the operator works the card reader, card punch, tapes, drums and
// printer, and turns its button presses into desk calls. A typical handler refuses or asks where
// something could be lost, lets the operator choose a file, calls a desk function that returns a
// DeskResult, refreshes the display and shows the error if there is one. What the controls show is
// mostly pulled: a timer runs RefreshUnits, which copies the machine's state into them, while
// printed lines and card counts also arrive as events. The chosen tape and drum are kept as
// indexes from 0; desk calls take numbers from 1.
wxBEGIN_EVENT_TABLE(IOComponentsPanel, wxScrolledWindow)
  EVT_BUTTON(ID_IO_LOAD_DECK, IOComponentsPanel::OnButtonLoadDeck)
  EVT_BUTTON(ID_IO_ASSEMBLE, IOComponentsPanel::OnButtonAssemble)
  EVT_BUTTON(ID_IO_SAVE_DECK, IOComponentsPanel::OnButtonSaveDeck)
  EVT_BUTTON(ID_IO_EMPTY_PUNCH, IOComponentsPanel::OnButtonEmptyPunch)
  EVT_RADIOBUTTON(ID_IO_TAPE_1, IOComponentsPanel::OnRadioTape)
  EVT_RADIOBUTTON(ID_IO_TAPE_1 + 1, IOComponentsPanel::OnRadioTape)
  EVT_RADIOBUTTON(ID_IO_TAPE_1 + 2, IOComponentsPanel::OnRadioTape)
  EVT_RADIOBUTTON(ID_IO_TAPE_4, IOComponentsPanel::OnRadioTape)
  EVT_BUTTON(ID_IO_MOUNT_SCRATCH, IOComponentsPanel::OnButtonMountScratch)
  EVT_BUTTON(ID_IO_SAVE_SCRATCH, IOComponentsPanel::OnButtonSaveScratch)
  EVT_BUTTON(ID_IO_MOUNT_SAVED, IOComponentsPanel::OnButtonMountSaved)
  EVT_BUTTON(ID_IO_CHANGE_PAPER, IOComponentsPanel::OnButtonChangePaper)
  EVT_BUTTON(ID_IO_SAVE_PAPER, IOComponentsPanel::OnButtonSavePaper)
  EVT_BUTTON(ID_IO_PRINT_PAPER, IOComponentsPanel::OnButtonPrintPaper)
  EVT_BUTTON(ID_IO_RUN_AGAIN, IOComponentsPanel::OnButtonRunAgain)
  EVT_BUTTON(ID_IO_REWIND_TAPE, IOComponentsPanel::OnButtonRewindTape)
  EVT_BUTTON(ID_IO_UNMOUNT_TAPE, IOComponentsPanel::OnButtonUnmountTape)
  EVT_RADIOBUTTON(ID_IO_DRUM_1, IOComponentsPanel::OnRadioDrum)
  EVT_RADIOBUTTON(ID_IO_DRUM_1 + 1, IOComponentsPanel::OnRadioDrum)
  EVT_RADIOBUTTON(ID_IO_DRUM_1 + 2, IOComponentsPanel::OnRadioDrum)
  EVT_RADIOBUTTON(ID_IO_DRUM_4, IOComponentsPanel::OnRadioDrum)
  EVT_BUTTON(ID_IO_CLEAR_DRUM, IOComponentsPanel::OnButtonClearDrum)
  EVT_BUTTON(ID_IO_LOAD_DRUM, IOComponentsPanel::OnButtonLoadDrum)
  EVT_BUTTON(ID_IO_SAVE_DRUM, IOComponentsPanel::OnButtonSaveDrum)
  EVT_BUTTON(ID_IO_VIEW_DRUM, IOComponentsPanel::OnButtonViewDrum)
  EVT_PRINTER_LINE(IOComponentsPanel::OnPrintedLine)
  EVT_CARD_COUNTER(IOComponentsPanel::OnCardCounter)
wxEND_EVENT_TABLE()

namespace {

constexpr long kOpenStyle = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
constexpr long kSaveStyle = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;

// Made at the first call, not at static initialization, because a wxFont needs the toolkit to be
// running. The font is never deleted, so no destructor runs on it after the toolkit has shut down.
const wxFont& ButtonFont() {
  static wxFont* f = new wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  return *f;
}

// Buttons get their best width; GTK's best height would not fit the
// groups, so they are held to a compact height.
constexpr int kButtonHeight = 28;
// Gives a new button its font and final size and hands the same pointer back, so that the call can
// wrap the constructor. The size must be final here, because RightOf places the next button from
// it.
wxButton* MakeButton(wxWindow*, wxButton* button) {
  button->SetFont(ButtonFont());
  // wx caches a control's best size; without this the width could still be the one measured for
  // the former font.
  button->InvalidateBestSize();
  const wxSize best = button->GetBestSize();
  const int textWidth = button->GetTextExtent(button->GetLabel()).x;
  // The width is the smaller of the best width and the text plus 24 pixels: a text of 80 with a
  // best width of 120 gives 104, with a best width of 90 it stays 90.
  button->SetSize(std::min(best.x, textWidth + 24), std::min(best.y, kButtonHeight));
  return button;
}

// A titled box with the unit's picture at its left edge. The picture is a child of the box and the
// box a child of the parent, so wx deletes both and callers keep plain pointers. The JPEG handler
// has to be registered before the first call, or the picture can't be decoded.
wxStaticBox* UnitBox(wxWindow* parent, const wxString& title, const wxPoint& pos,
                     const wxSize& size, const char* picture, const std::string& folder) {
  auto* box = new wxStaticBox(parent, wxID_ANY, title, pos, size, 0);
  const std::string path = ImageFilePath(picture, folder);
  wxImage image(wxString::FromUTF8(path), wxBITMAP_TYPE_JPEG);
  new wxStaticBitmap(box, wxID_ANY, wxBitmap(image), wxPoint(4, 22));
  return box;
}

// The reader's counter: the cards read and the cards in its deck.
wxString ReaderCounterText(long cards, long deckCards) {
  return wxString::Format("Cards: %ld of %ld", cards, deckCards);
}

// A new name typed without an extension gets the kind's: the open
// dialogs' filters would hide the file otherwise. A name that is there
// already (the dialog asked before replacing it) is taken as it is.
wxString WithExtension(const wxString& chosen, const char* extension) {
  // An empty name means the dialog was cancelled; it is passed on unchanged so that the callers'
  // empty() test still sees it. With "deck", a new name "jobs" becomes "jobs.deck", while
  // "jobs.bin" stays as typed.
  if (chosen.empty() || !wxFileName(chosen).GetExt().empty() || wxFileName::Exists(chosen)) return chosen;
  return chosen + "." + extension;
}

// The place 10 pixels to the right of a control on the same row: one at x 85 and 120 wide gives x
// 215. It reads the size at the time of the call, so the control must already have been through
// MakeButton.
wxPoint RightOf(wxWindow* w) { return wxPoint(w->GetPosition().x + w->GetSize().x + 10, w->GetPosition().y); }

// The drums' box, under the tapes.
constexpr int kDrumBoxY = 420;
// The printer's box starts at 420 + 145 + 5 = 570, so a change here also moves the printer and
// changes the panel's scrolled height.
constexpr int kDrumBoxHeight = 145;
// The printer's box: where it starts and its least height.
constexpr int kPrinterBoxY = kDrumBoxY + kDrumBoxHeight + 5;
// How often the units are read while nothing else asks (the reels turn at
// this pace).
constexpr int kUnitsRefreshMs = 100;
// FitPrinter never makes the box lower than this. The paper view's least height, 210, is this less
// 30, so the two have to change together.
constexpr int kPrinterBoxHeight = 240;

}  // namespace

// Places the controls at fixed positions inside their boxes; wx owns them as child windows. The
// order matters: the picture handler comes before the boxes, each button before the one placed to
// its right, and the refresh timer after all the controls that RefreshUnits touches.
IOComponentsPanel::IOComponentsPanel(wxWindow* parent, Console& console)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL),
      console(console) {
  // The size before the first size event: 20 + 510 = 530 wide and 570 + 240 + 10 = 820 high.
  // FitPrinter replaces it as soon as the window gets its real size.
  SetVirtualSize(530, kPrinterBoxY + kPrinterBoxHeight + 10);
  // One pixel per scroll step, so scroll positions are plain pixels; with a rate of 0 wx would not
  // scroll in that direction at all.
  SetScrollRate(1, 1);
  SetBackgroundColour(wxColour(200, 200, 200));
  SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  // wxImage takes ownership of the handler. This has to stay ahead of the UnitBox calls, which
  // decode JPEG pictures.
  wxImage::AddHandler(new wxJPEGHandler);

  auto* reader = UnitBox(this, "Type 711 Punched Card Reader", wxPoint(20, 20), wxSize(510, 110),
                         "card-reader-711-75x75.jpg", console.data.pictures);
  auto* punch = UnitBox(this, "Type 721 Punched Card Recorder", wxPoint(20, 135), wxSize(510, 110),
                        "card-punch-721-75x75.jpg", console.data.pictures);
  // The tape box is tall enough for its buttons under the four units.
  auto* tapeBox = UnitBox(this, "Type 726 Magnetic Tape Readers and Recorders", wxPoint(20, 250),
                          wxSize(510, kPrinterBoxY - 5 - 250), "tape-726a-75x75.jpg", console.data.pictures);
  printerBox = UnitBox(this, "Type 716 Alphabetical Printer", wxPoint(20, kPrinterBoxY),
                       wxSize(510, kPrinterBoxHeight), "printer-716-75x75.jpg", console.data.pictures);

  // MakeButton returns the pointer it was given, typed as a plain wxButton. The cast back is valid
  // because the object was created as a ButtonModified in this same statement; OnButtonLoadDeck
  // needs that type for WasControlDown.
  loadDeck = static_cast<ButtonModified*>(MakeButton(
      reader, new ButtonModified(reader, ID_IO_LOAD_DECK, "Load Binary Deck...", wxPoint(85, 30))));
  assemble = MakeButton(reader, new wxButton(reader, ID_IO_ASSEMBLE, "Assemble and Load Deck...",
                                             RightOf(loadDeck)));
  runAgain = MakeButton(reader, new wxButton(reader, ID_IO_RUN_AGAIN, "Run Again", RightOf(assemble)));
  // The label keeps its 300 pixels whatever the text, and a long path loses its middle, so that
  // the start of the path and the file's name both stay readable.
  readerDeckLabel = new wxStaticText(reader, wxID_ANY, "[empty]", wxPoint(85, 66), wxSize(300, 20),
                                     wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_MIDDLE |
                                         wxST_NO_AUTORESIZE);
  readerCardCounter = new wxStaticText(reader, wxID_ANY, ReaderCounterText(console.units.ReaderCardCount(),
                                                                           console.units.ReaderDeckCardCount()),
                                       wxPoint(395, 66), wxSize(110, 20));

  saveDeck = MakeButton(punch, new wxButton(punch, ID_IO_SAVE_DECK, "Save Deck...", wxPoint(85, 30)));
  emptyPunch = MakeButton(punch, new wxButton(punch, ID_IO_EMPTY_PUNCH, "Empty Punch", RightOf(saveDeck)));
  punchCardCounter = new wxStaticText(punch, wxID_ANY, "Cards: 0", wxPoint(400, 36), wxSize(100, 20));
  // The punch keeps its cards from an earlier session until they are saved
  // or emptied.
  SetPunchedCards(console.units.PunchCardCount());

  // The four tape rows start at y 18 and are 18 high, so the last one ends at 90 and the buttons
  // begin just below it, at 91.
  mountScratch = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_MOUNT_SCRATCH, "Mount Scratch on 1",
                                                  wxPoint(85, 95 - 4)));
  saveScratch = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_SAVE_SCRATCH, "Save Scratch on 1...",
                                                 RightOf(mountScratch)));
  mountSaved = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_MOUNT_SAVED, "Mount Saved on 1...",
                                                RightOf(saveScratch)));
  rewindTape = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_REWIND_TAPE, "Rewind 1", wxPoint(85, 123)));
  unmountTape = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_UNMOUNT_TAPE, "Unmount 1", RightOf(rewindTape)));
  // One group: GTK shows a radio button of a group of its own as always on,
  // so four single buttons would all look chosen. In one group the chosen
  // unit is the one lit.
  for (int i = 0; i < 4; ++i) {
    const long style = i == 0 ? wxRB_GROUP : 0;
    // The ids run on from ID_IO_TAPE_1 in unit order. OnRadioTape gets the index back by
    // subtraction and the event table lists the same four ids, so the numbering can't have gaps.
    // The text here is only a start; RefreshUnits puts in the tape's file.
    tapeRadios[i] = new wxRadioButton(tapeBox, ID_IO_TAPE_1 + i, wxString::Format("%d: [empty]", i + 1),
                                      wxPoint(89, 18 + 18 * i), wxSize(190, 18), style);
    tapeStatus[i] = new wxStaticText(tapeBox, wxID_ANY, "", wxPoint(282, 19 + 18 * i), wxSize(170, 16),
                                     wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    tapeStatus[i]->SetFont(ButtonFont());
    tapeReels[i] = new TapeReels(tapeBox, wxPoint(458, 18 + 18 * i));
    tapeRadios[i]->SetToolTip(wxString::Format(
        "Tape unit %d (address %d): choose it for the buttons below. Shows the tape's file; a scratch tape "
        "lives in the media folder.", i + 1, static_cast<int>(kTapeBase) + i));
    tapeStatus[i]->SetToolTip("Read or written since the unit's selection, the direction, and the tape's "
                              "position: the words (gaps included) and the record it is in");
    tapeReels[i]->SetToolTip("The reels turn while the tape moves");
  }
  // SetValue sends no event, so OnRadioTape does not run here. The buttons above were therefore
  // created with the labels for unit 1 already.
  tapeRadios[0]->SetValue(true);

  // The drums: four magnetic drums, a file each in the media folder.
  auto* drumBox = new wxStaticBox(this, wxID_ANY, "Type 732 Magnetic Drums", wxPoint(20, kDrumBoxY),
                                  wxSize(510, kDrumBoxHeight));
  for (int i = 0; i < 4; ++i) {
    // The style on the first drum starts a group of its own, so choosing a drum leaves the chosen
    // tape unit alone.
    const long style = i == 0 ? wxRB_GROUP : 0;
    drumRadios[i] = new wxRadioButton(drumBox, ID_IO_DRUM_1 + i, wxString::Format("%d: drum-%d.drum", i + 1, i + 1),
                                      wxPoint(12, 18 + 18 * i), wxSize(480, 18), style);
    drumRadios[i]->SetToolTip(wxString::Format(
        "Drum %d (address %d): 2048 words the program reaches with SET DRUM and READ or WRITE; here the file "
        "drum-%d.drum in the media folder, its words, and the drum address the last transfer reached",
        i + 1, static_cast<int>(kDrumBase) + i, i + 1));
  }
  drumRadios[0]->SetValue(true);
  clearDrum = MakeButton(drumBox, new wxButton(drumBox, ID_IO_CLEAR_DRUM, "Clear Drum 1...", wxPoint(12, 92)));
  loadDrum = MakeButton(drumBox, new wxButton(drumBox, ID_IO_LOAD_DRUM, "Load Drum 1 From...", RightOf(clearDrum)));
  saveDrum = MakeButton(drumBox, new wxButton(drumBox, ID_IO_SAVE_DRUM, "Save Drum 1 As...", RightOf(loadDrum)));
  viewDrum = MakeButton(drumBox, new wxButton(drumBox, ID_IO_VIEW_DRUM, "Contents", RightOf(saveDrum)));

  // The starting size is the least size FitPrinter allows: 510 - 115 = 395 wide and 240 - 30 = 210
  // high.
  paper = new PaperView(printerBox, console.machine, wxPoint(107, 16), wxSize(395, 210));
  savePaper = MakeButton(printerBox, new wxButton(printerBox, ID_IO_SAVE_PAPER, "Save Paper As...",
                                                  wxPoint(4, 134)));
  printPaper = MakeButton(printerBox, new wxButton(printerBox, ID_IO_PRINT_PAPER, "Print...",
                                                   wxPoint(4, 166)));
  changePaper = MakeButton(printerBox, new wxButton(printerBox, ID_IO_CHANGE_PAPER, "Change Paper",
                                                    wxPoint(4, 198)));
  paper->ShowPaper();
  // The printer's box follows the window's size. Skip passes the event on, so that other handlers
  // of the size event still get it.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    FitPrinter();
    event.Skip();
  });

  loadDeck->SetToolTip("The 711 reads the cards in its hopper. Here: copy a binary deck (.deck) into the "
                       "reader; memory is cleared. Ctrl-click: the first card on the keypunch page.");
  assemble->SetToolTip("Assemble a program (.a) into a binary deck and put it in the reader; memory is cleared");
  runAgain->SetToolTip("Put the reader's deck back at its first card and press LOAD: the same program runs "
                       "again without assembling it again");
  readerDeckLabel->SetToolTip("Where the reader's deck came from");
  readerCardCounter->SetToolTip("The cards read and the cards in the reader's deck");
  saveDeck->SetToolTip("The 721 punches cards into its stacker. Here: save the punched cards as a deck and "
                       "empty the punch");
  emptyPunch->SetToolTip("Throw the punched cards away (asks first)");
  punchCardCounter->SetToolTip("The cards in the punch's stacker, not yet saved");
  mountScratch->SetToolTip("Mount a blank scratch tape (scratch-N.tape in the media folder) on the chosen unit");
  saveScratch->SetToolTip("Copy the chosen unit's scratch tape to a file of yours, and take it off the unit");
  mountSaved->SetToolTip("Mount a tape file of yours on the chosen unit, write ring in: writing changes it");
  rewindTape->SetToolTip("Rewind the chosen unit's tape to its load point, as REWIND does");
  unmountTape->SetToolTip("Take the tape off the chosen unit; its file stays as it is");
  clearDrum->SetToolTip("Erase the chosen drum: every word goes (asks first)");
  loadDrum->SetToolTip("Copy a drum file of yours onto the chosen drum (asks first when it holds words)");
  saveDrum->SetToolTip("Copy the chosen drum's words to a file of yours");
  viewDrum->SetToolTip("Show the chosen drum's words: address, octal and decimal (View > Drum Contents)");
  savePaper->SetToolTip("Save the printer's paper as a PDF of fanfold sheets or as text (.txt)");
  printPaper->SetToolTip("Print the paper's sheets on a printer");
  changePaper->SetToolTip("The 716 prints on continuous fanfold paper. Here: new paper; the log keeps every "
                          "printed line");

  // The timer sends its events to this panel under ID_IO_REFRESH, and the Bind below takes that id
  // alone, so another timer owned by the panel would not set off a refresh.
  refresh_.SetOwner(this, ID_IO_REFRESH);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { RefreshUnits(); }, ID_IO_REFRESH);
  refresh_.Start(kUnitsRefreshMs);
  // The first refresh is done at once, so the placeholder texts given above are replaced without
  // waiting for the first tick.
  RefreshUnits();
  Scroll(0, 0);
}

// Lets the printer's box take the room left below the other units, down to its least size. A
// client area of 800 by 1000 gives a box of 760 by 420, paper of 645 by 390 and a virtual height
// of 570 + 420 + 10 = 1000, so no vertical scrolling. At 400 by 300 the box stays 510 by 240 and
// the panel scrolls over 530 by 820.
void IOComponentsPanel::FitPrinter() {
  const wxSize room = GetClientSize();
  const wxSize box(std::max(510, room.x - 40), std::max(kPrinterBoxHeight, room.y - kPrinterBoxY - 10));
  printerBox->SetSize(box);
  paper->SetSize(std::max(395, box.x - 115), std::max(210, box.y - 30));
  SetVirtualSize(box.x + 20, kPrinterBoxY + box.y + 10);
}

// Stopped first, so that no tick calls RefreshUnits while the panel and its controls are being
// taken down.
IOComponentsPanel::~IOComponentsPanel() { refresh_.Stop(); }

// The label is stored with the units and not written into the control, because RefreshUnits
// rewrites the control from the machine's state at each tick and would replace a text set here
// directly.
void IOComponentsPanel::ShowReaderDeck(const wxString& label) {
  {
    // The access lasts for the one assignment: the inner block ends it before RefreshUnits looks
    // at the machine on its own account.
    MachineAccess access(console.machine);
    console.units.readerDeckSource = std::string(label.utf8_str());
  }
  RefreshUnits();
}

namespace {

// A label changed only when its text did: no flicker at each refresh.
void SetText(wxControl* control, const wxString& text) {
  if (control->GetLabel() != text) control->SetLabel(text);
}

// Shortens a text to `room` pixels, measured in the window's own font. The cut is in the middle,
// so the unit number in front and the end of the file's name are kept.
wxString Ellipsized(wxWindow* window, const wxString& text, int room) {
  wxClientDC dc(window);
  dc.SetFont(window->GetFont());
  return wxControl::Ellipsize(text, dc, wxELLIPSIZE_MIDDLE, room);
}

// Makes the words beside a tape: nothing for an empty unit, "at load point" for a mounted tape
// that is not open. Records are counted from 0 in the code and from 1 on the screen: reading at
// word 120 with record 2 shows "reading, word 120, record 3". The backward flag counts only while
// reading.
wxString TapeStatusText(const TapeGlance& tape, uint64_t record) {
  if (tape.path.empty()) return "";
  if (!tape.open) return "at load point";
  const char* what = tape.direction == TapeDirection::kWriting ? "writing"
                     : tape.direction == TapeDirection::kReading ? (tape.backward ? "reading backward" : "reading")
                                                                 : "stopped";
  return wxString::Format("%s, word %llu, record %llu", what, static_cast<unsigned long long>(tape.word),
                          static_cast<unsigned long long>(record + 1));
}

}  // namespace

// Brings the controls up to date from one glance at the machine. The timer calls it ten times a
// second and handlers call it after a change, so a button's effect shows before the next tick.
// What is added here runs on the GUI thread at that pace and has to stay quick.
void IOComponentsPanel::RefreshUnits() {
  const UnitsGlance units = GlanceAtUnits(console.machine);
  // The reader: its deck's source, else the deck in its place (one left
  // from an earlier session).
  wxString deck = wxString::FromUTF8(units.readerDeck.c_str());
  if (deck.empty() && units.readerDeckCards > 0) deck = wxString::FromUTF8(console.units.ReaderDeckPath().c_str());
  SetText(readerDeckLabel, deck.empty() ? wxString("[empty]") : deck);
  SetText(readerCardCounter, ReaderCounterText(units.readerCards, units.readerDeckCards));
  // With no cards in the reader's deck there is nothing to run again, so the button is off.
  runAgain->Enable(units.readerDeckCards > 0);
  SetPunchedCards(units.punchCards);
  for (int t = 0; t < kTapeUnits; ++t) {
    const TapeGlance& tape = units.tapes[t];
    const wxString file = tape.path.empty() ? wxString("[empty]") : wxString::FromUTF8(tape.path.c_str());
    // The text is shortened before SetText compares it, because the control holds the shortened
    // form; comparing the full path would set the label anew at each tick. Of the control's 190
    // pixels, 160 are left for the text.
    const wxString label = Ellipsized(tapeRadios[t], wxString::Format("%d: %s", t + 1, file),
                                      tapeRadios[t]->GetSize().x - 30);
    SetText(tapeRadios[t], label);
    // Movement is a difference from the last refresh, in the word or in the mounted file. Only
    // then is the record looked up again, so a tape that stands still costs no lookup at each
    // tick. The remembered word and path must be stored after the comparison.
    const bool moved = tape.word != tapeWord_[t] || tape.path != tapePath_[t];
    if (moved) {
      // A tape that is not open has no position to look up, so its record is 0; TapeStatusText
      // doesn't show the record in that case.
      tapeRecord_[t] = tape.open ? TapeRecordAt(tape.path, tape.word) : 0;
      tapeWord_[t] = tape.word;
      tapePath_[t] = tape.path;
    }
    SetText(tapeStatus[t], TapeStatusText(tape, tapeRecord_[t]));
    // Passed at each refresh, also when nothing moved: that call is how the reels learn that the
    // tape has stopped. Mounting a tape that is not yet open changes the path but doesn't turn
    // them.
    tapeReels[t]->Turn(moved && tape.open, tape.backward);
  }
  // These three buttons depend on the chosen unit, not on the tapes as a whole, so OnRadioTape has
  // to refresh when the choice changes.
  const TapeGlance& chosen = units.tapes[currentTapeUnit];
  saveScratch->Enable(chosen.scratch);
  rewindTape->Enable(!chosen.path.empty());
  unmountTape->Enable(!chosen.path.empty());
  for (int d = 0; d < kDrumUnits; ++d) {
    const DrumGlance& drum = units.drums[d];
    // The folder is dropped and only the file's name shown, with the word count in singular or
    // plural: "2: drum-2.drum, 1 word, last transfer at address 2047". The last part appears only
    // when the drum has been used.
    wxString text = wxString::Format("%d: %s, %llu word%s", d + 1, wxFileName(wxString::FromUTF8(drum.path.c_str())).GetFullName(),
                                     static_cast<unsigned long long>(drum.words), drum.words == 1 ? "" : "s");
    if (drum.used) text += wxString::Format(", last transfer at address %llu", static_cast<unsigned long long>(drum.address));
    SetText(drumRadios[d], text);
  }
  paper->ShowPaper();
  if (drumWindow) drumWindow->RefreshFromDrum();
}

// ---------------------------------------------------------------------------
// Card reader

void IOComponentsPanel::OnButtonLoadDeck(wxCommandEvent&) {
  // The Ctrl-click comes before the check for a running program, because showing a card's picture
  // only looks at the deck and neither replaces it nor clears memory.
  if (loadDeck->WasControlDown()) {
    ShowCardImage();
    return;
  }
  // The reader's deck is the running program's medium, and the load
  // clears memory.
  if (console.RefuseWhileRunning("load the card reader", this)) return;
  const wxString chosen = console.ChooseFile("deck", this, "Choose binary deck.",
                                             "Binary deck (*.deck)|*.deck", kOpenStyle);
  if (chosen.empty()) return;
  console.LoadDeckIntoReader(chosen, this);
}

void IOComponentsPanel::OnButtonAssemble(wxCommandEvent&) {
  if (console.RefuseWhileRunning("assemble into the card reader", this)) return;
  // Whatever is pending is shown first, so that clearing the pending text
  // before the assembly loses nothing.
  console.FlushLog();
  console.machine.log.Print(nullptr);
  const wxString source = console.ChooseProgramFile(
      ProgramDialog::kAssemble, this,
      "Choose file to assemble, write binary to cards, and load cards in card reader.",
      "Assembler files (*.a)|*.a|Text files (*.txt)|*.txt");
  if (source.empty()) return;
  console.AssembleIntoReader(source, this);
}

// Rewinds the deck first and loads second: LOAD reads from where the deck stands, so a failed
// rewind ends here with its message and nothing is loaded.
void IOComponentsPanel::OnButtonRunAgain(wxCommandEvent&) {
  if (console.RefuseWhileRunning("run the reader's deck again", this)) return;
  const DeskResult rewound = RewindReaderDeck(console.machine);
  RefreshUnits();
  if (!rewound.ok) {
    console.FlushLog();
    ShowMessage(wxString::FromUTF8(rewound.error.c_str()), this);
    return;
  }
  // LOAD as the operator's panel has it: the load selector's unit, read
  // from its start.
  if (OperatorPanel* panel = console.Panel()) {
    // A button press made by hand and handled at once by the panel's own LOAD handler, so both
    // ways of loading share one piece of code. When the console has no operator panel, the deck is
    // rewound but not loaded.
    wxCommandEvent load(wxEVT_BUTTON, ID_PANEL_LOAD);
    panel->ProcessWindowEvent(load);
  }
}

// Hands the deck's first card to the keypunch page as a query at the end of its address. No deck
// in the reader means nothing to do; an empty query means the deck could not be read as a card and
// is reported.
void IOComponentsPanel::ShowCardImage() {
  const std::string deck = console.units.ReaderDeckPath();
  if (deck.empty()) return;
  const std::string query = CardImageQuery(deck);
  if (query.empty()) {
    ShowMessage("Can't open card deck", this);
    return;
  }
  const wxString page = KeypunchPageUrl(console.data.pictures);
  wxString address = page + wxString::FromUTF8(query.c_str());
  // Compared in lower case, since the scheme of an address may be written in either case. Pages
  // from elsewhere keep the query and go to the browser as they are.
  if (page.Lower().StartsWith("file://")) {
    // A local page would lose its query on the way to the browser.
    std::string why;
    // CardPage gives back the address to open in place of the one with the query; an empty one
    // means failure, with the reason in `why`.
    address = console.handOffPages.CardPage(address, &why);
    if (address.empty()) {
      ShowMessage("Can't write the card image page " + wxString::FromUTF8(why.c_str()), this);
      return;
    }
  }
  console.OpenInBrowser(address, this);
}

// ---------------------------------------------------------------------------
// Card punch

void IOComponentsPanel::OnButtonSaveDeck(wxCommandEvent&) {
  const wxString target = WithExtension(console.ChooseFile("deck", this, "Save punched cards to binary card deck.",
                                                          "Binary deck (*.deck)|*.deck", kSaveStyle),
                                        "deck");
  if (target.empty()) return;
  const DeskResult saved = SavePunchDeck(console.machine, std::string(target.utf8_str()));
  // The count is read back from the punch, not assumed to be 0, so after a failed save the cards
  // still there are shown and the buttons stay usable.
  SetPunchedCards(console.units.PunchCardCount());
  console.RefreshPanel();
  if (!saved.ok) ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
}

// Sets the counter and both punch buttons together, so they can't disagree: at 0 cards there is
// nothing to save or empty. Code that learns of a new count should come through here and not set
// the label itself.
void IOComponentsPanel::SetPunchedCards(int cards) {
  punchCardCounter->SetLabel(wxString::Format("Cards: %d", cards));
  saveDeck->Enable(cards > 0);
  emptyPunch->Enable(cards > 0);
}

// The punch's cards have not been saved (Save Deck takes them out of the
// punch): they go only when the operator says so.
void IOComponentsPanel::OnButtonEmptyPunch(wxCommandEvent&) {
  const int cards = PunchedCards(console.machine);
  // An empty punch skips the question, since && stops at the count. A refusal returns before
  // anything is changed.
  if (cards > 0 &&
      !console.AskToDiscard(wxString::Format("The card punch holds %d card%s not saved with Save Deck.\n"
                                             "Empty the punch and discard them?",
                                             cards, cards == 1 ? "" : "s"),
                            this, "Discard Cards")) {
    return;
  }
  const DeskResult emptied = EmptyCardPunch(console.machine);
  SetPunchedCards(console.units.PunchCardCount());
  console.RefreshPanel();
  if (!emptied.ok) ShowMessage(wxString::FromUTF8(emptied.error.c_str()), this);
}

// The event's int says which unit counted and its extra long holds the count; other addresses are
// ignored. A reader event must also carry the deck's size as an int payload: a count of 12 with a
// payload of 40 shows "Cards: 12 of 40". The payload is read only in the reader's branch, so a
// punch event needs none.
void IOComponentsPanel::OnCardCounter(wxThreadEvent& event) {
  if (event.GetInt() == static_cast<int>(kReaderAddress)) {
    readerCardCounter->SetLabel(ReaderCounterText(event.GetExtraLong(), event.GetPayload<int>()));
  } else if (event.GetInt() == static_cast<int>(kPunchAddress)) {
    // Whatever punched the cards, a run or a conversion, they can be saved.
    SetPunchedCards(static_cast<int>(event.GetExtraLong()));
  }
}

// ---------------------------------------------------------------------------
// Tapes

void IOComponentsPanel::OnRadioTape(wxCommandEvent& event) {
  // The id's distance from the first unit's id is the index from 0: ID_IO_TAPE_1 + 2 gives 2,
  // which is unit 3 on the labels and in the desk calls.
  currentTapeUnit = event.GetId() - ID_IO_TAPE_1;
  SetTapeButtonLabels();
  // Needed at once because Save Scratch, Rewind and Unmount are enabled by the chosen unit's tape;
  // until a refresh they would still follow the former unit.
  RefreshUnits();
}

// Only the digit changes, so the buttons keep the sizes MakeButton gave them and the places worked
// out from those sizes.
void IOComponentsPanel::SetTapeButtonLabels() {
  const int unit = currentTapeUnit + 1;
  mountScratch->SetLabel(wxString::Format("Mount Scratch on %d", unit));
  saveScratch->SetLabel(wxString::Format("Save Scratch on %d...", unit));
  mountSaved->SetLabel(wxString::Format("Mount Saved on %d...", unit));
  rewindTape->SetLabel(wxString::Format("Rewind %d", unit));
  unmountTape->SetLabel(wxString::Format("Unmount %d", unit));
}

// The argument is not used: the label is made from the tape the machine reports, so a caller can't
// put up a text that differs from what is mounted.
void IOComponentsPanel::SetTapeLabel(const wxString&) { RefreshUnits(); }

void IOComponentsPanel::OnButtonRewindTape(wxCommandEvent&) {
  const DeskResult rewound = RewindTapeUnit(console.machine, currentTapeUnit + 1);
  // The refresh comes before the message, so the controls already show the unit's true state when
  // the error is read.
  RefreshUnits();
  console.RefreshPanel();
  if (!rewound.ok) ShowMessage(wxString::FromUTF8(rewound.error.c_str()), this);
}

void IOComponentsPanel::OnButtonUnmountTape(wxCommandEvent&) {
  const DeskResult unmounted = UnmountTapeUnit(console.machine, currentTapeUnit + 1);
  RefreshUnits();
  console.RefreshPanel();
  if (!unmounted.ok) ShowMessage(wxString::FromUTF8(unmounted.error.c_str()), this);
}

void IOComponentsPanel::OnButtonMountScratch(wxCommandEvent&) {
  const int unit = currentTapeUnit + 1;
  // A new scratch tape is an empty one: words written on the old one and
  // not saved go only when the operator says so.
  if (const uint64_t words = UnsavedScratchWords(console.machine, unit);
      words > 0 && !console.AskToDiscard(
                       wxString::Format("The scratch tape of unit %d holds %llu word%s not saved with "
                                        "Save Scratch.\nMount an empty scratch tape and discard them?",
                                        unit, static_cast<unsigned long long>(words),
                                        words == 1 ? "" : "s"),
                       this, "Discard Words")) {
    return;
  }
  const DeskResult mounted = MountScratchTape(console.machine, unit);
  if (!mounted.ok) {
    console.FlushLog();
    ShowMessage(wxString::FromUTF8(mounted.error.c_str()), this);
    return;
  }
  RefreshUnits();
  console.RefreshPanel();
}

// Checks the unit again although the button is enabled only for a scratch tape: that state comes
// from the last refresh and can be a tenth of a second old. Both checks come before the file
// dialog, so the operator isn't asked for a name that can't be used.
void IOComponentsPanel::OnButtonSaveScratch(wxCommandEvent&) {
  const int unit = currentTapeUnit + 1;
  const std::string mountedPath = console.units.MountedPath(unit);
  if (mountedPath.empty()) {
    ShowMessage(wxString::Format("No tape is mounted on unit %d", unit), this);
    return;
  }
  // A scratch tape is known by its path: the mounted file must be the one that belongs to this
  // unit. A saved tape has another path and is refused here.
  if (mountedPath != console.units.ScratchTapePath(unit)) {
    ShowMessage("Mounted tape is not a scratch tape", this);
    return;
  }
  const wxString target = WithExtension(
      console.ChooseFile("tape", this, wxString::Format("Save Scratch on %d", unit), "Tapes (*.tape)|*.tape",
                         kSaveStyle),
      "tape");
  if (target.empty()) return;
  const DeskResult saved = SaveScratchTape(console.machine, unit, std::string(target.utf8_str()));
  if (!saved.ok) {
    console.FlushLog();
    ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
    return;
  }
  RefreshUnits();
  console.RefreshPanel();
}

void IOComponentsPanel::OnButtonMountSaved(wxCommandEvent&) {
  const wxString chosen = console.ChooseFile("tape", this, "Mount saved tape (ring in).",
                                             "Tapes (*.tape)|*.tape", kOpenStyle);
  if (chosen.empty()) return;
  const DeskResult mounted =
      MountSavedTape(console.machine, currentTapeUnit + 1, std::string(chosen.utf8_str()));
  if (!mounted.ok) {
    ShowMessage(wxString::FromUTF8(mounted.error.c_str()), this);
    return;
  }
  RefreshUnits();
  console.RefreshPanel();
}

// ---------------------------------------------------------------------------
// Drums

void IOComponentsPanel::OnRadioDrum(wxCommandEvent& event) {
  currentDrum = event.GetId() - ID_IO_DRUM_1;
  SetDrumButtonLabels();
  // A hidden drum window is left as it is; ShowDrumWindow gives it the chosen drum when it is next
  // shown.
  if (drumWindow && drumWindow->IsShown()) drumWindow->ShowDrum(currentDrum + 1);
}

void IOComponentsPanel::SetDrumButtonLabels() {
  const int drum = currentDrum + 1;
  clearDrum->SetLabel(wxString::Format("Clear Drum %d...", drum));
  loadDrum->SetLabel(wxString::Format("Load Drum %d From...", drum));
  saveDrum->SetLabel(wxString::Format("Save Drum %d As...", drum));
}

// The check for a running program comes first, so the words are counted and the question asked
// only when the drum may be changed. A blank drum is cleared without a question.
void IOComponentsPanel::OnButtonClearDrum(wxCommandEvent&) {
  const int drum = currentDrum + 1;
  if (console.RefuseWhileRunning("clear a drum", this)) return;
  if (const uint64_t words = DrumWords(console.machine, drum);
      words > 0 && !console.AskToDiscard(wxString::Format("Drum %d holds %llu word%s.\nClear the drum and discard them?",
                                                          drum, static_cast<unsigned long long>(words),
                                                          words == 1 ? "" : "s"),
                                         this, "Clear Drum")) {
    return;
  }
  const DeskResult cleared = ClearDrum(console.machine, drum);
  RefreshUnits();
  console.RefreshPanel();
  if (!cleared.ok) ShowMessage(wxString::FromUTF8(cleared.error.c_str()), this);
}

void IOComponentsPanel::OnButtonLoadDrum(wxCommandEvent&) {
  const int drum = currentDrum + 1;
  if (console.RefuseWhileRunning("load a drum", this)) return;
  const wxString chosen = console.ChooseFile("drum", this, wxString::Format("Load drum %d from.", drum),
                                             "Drums (*.drum)|*.drum|All files (*)|*", kOpenStyle);
  if (chosen.empty()) return;
  // Asked after the file is chosen, because the message names the file. Cancelling either the
  // dialog or the question leaves the drum as it was.
  if (const uint64_t words = DrumWords(console.machine, drum);
      words > 0 && !console.AskToDiscard(wxString::Format("Drum %d holds %llu word%s.\nLoad the drum from %s and "
                                                          "discard them?",
                                                          drum, static_cast<unsigned long long>(words),
                                                          words == 1 ? "" : "s", chosen),
                                         this, "Load Drum")) {
    return;
  }
  const DeskResult loaded = LoadDrumFrom(console.machine, drum, std::string(chosen.utf8_str()));
  RefreshUnits();
  console.RefreshPanel();
  if (!loaded.ok) ShowMessage(wxString::FromUTF8(loaded.error.c_str()), this);
}

// Unlike Clear and Load, this has no check for a running program: it copies the words out and
// leaves the drum's contents alone.
void IOComponentsPanel::OnButtonSaveDrum(wxCommandEvent&) {
  const int drum = currentDrum + 1;
  const wxString chosen = console.ChooseFile("drum", this, wxString::Format("Save drum %d as.", drum),
                                             "Drums (*.drum)|*.drum", kSaveStyle);
  if (chosen.empty()) return;
  const wxString target = WithExtension(chosen, "drum");
  const DeskResult saved = SaveDrumAs(console.machine, drum, std::string(target.utf8_str()));
  console.RefreshPanel();
  if (!saved.ok) ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
}

void IOComponentsPanel::OnButtonViewDrum(wxCommandEvent&) { ShowDrumWindow(); }

// Makes the window at the first call and uses the same one afterwards. Its parent is the panel's
// parent, so wx destroys it with that window and callers must not delete it. The drum is set at
// each call because the choice may have changed while the window was hidden.
DrumWindow* IOComponentsPanel::ShowDrumWindow() {
  if (!drumWindow) drumWindow = new DrumWindow(GetParent(), console.machine);
  drumWindow->Show();
  drumWindow->Raise();
  drumWindow->ShowDrum(currentDrum + 1);
  return drumWindow;
}

// ---------------------------------------------------------------------------
// Tape reels

TapeReels::TapeReels(wxWindow* parent, const wxPoint& pos) : wxWindow(parent, wxID_ANY, pos, wxSize(36, 17)) {
  // Tells wx that OnPaint covers the whole window, so the system doesn't erase it first; that is
  // what keeps the turning reels from flickering.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TapeReels::OnPaint, this);
}

// Called at each refresh. A tape at rest returns at once without a repaint; the first call after
// movement ends falls through once, so the reels are painted again in their resting colour.
void TapeReels::Turn(bool moving, bool backward) {
  if (!moving && !moving_) return;
  moving_ = moving;
  // Each refresh turns the reels 25 degrees, a full turn in 14.4 refreshes or about 1.4 seconds.
  // Adding 360 keeps the angle from going negative, since % keeps the sign in C++: from 0
  // backward, (0 - 25 + 360) % 360 is 335.
  if (moving) angle_ = (angle_ + (backward ? -25 : 25) + 360) % 360;
  Refresh(false);
}

void TapeReels::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // The parent's colour is filled in by hand, because the paint background style leaves the old
  // picture in place.
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const int r = GetClientSize().y / 2 - 1;
  for (int reel = 0; reel < 2; ++reel) {
    // In a window 36 by 17, r is 17 / 2 - 1 = 7, so the centres lie at x 8 and 8 + 17 = 25, both
    // at y 8. The second reel ends at x 32, inside the window.
    const wxPoint centre(r + 1 + reel * (2 * r + 3), r + 1);
    dc.SetPen(wxPen(wxColour(60, 60, 60)));
    dc.SetBrush(wxBrush(moving_ ? wxColour(150, 120, 70) : wxColour(120, 110, 95)));
    dc.DrawCircle(centre, r);
    dc.SetBrush(wxBrush(wxColour(230, 230, 230)));
    dc.DrawCircle(centre, r / 3 + 1);
    // Three spokes, turned by the reel's angle.
    for (int spoke = 0; spoke < 3; ++spoke) {
      const double a = (angle_ + spoke * 120) * 3.14159265358979 / 180;
      // Nine tenths of the radius keeps the spokes inside the rim. As y grows downward on the
      // screen, a growing angle turns clockwise, which is the forward direction.
      dc.DrawLine(centre, wxPoint(centre.x + static_cast<int>(r * 0.9 * std::cos(a)),
                                  centre.y + static_cast<int>(r * 0.9 * std::sin(a))));
    }
  }
}

// ---------------------------------------------------------------------------
// Printer

void IOComponentsPanel::OnButtonChangePaper(wxCommandEvent&) {
  ChangePrinterPaper(console.machine);
  paper->ShowPaper();
}

void IOComponentsPanel::OnButtonSavePaper(wxCommandEvent&) {
  const wxString chosen = console.ChooseFile("paper", this, "Save the printer's paper as PDF or text.",
                                             "PDF (*.pdf)|*.pdf|Text (*.txt)|*.txt", kSaveStyle);
  if (chosen.empty()) return;
  // Only the path is handed on, so a new name without an extension is taken as a PDF: "run"
  // becomes "run.pdf".
  const wxString target = WithExtension(chosen, "pdf");
  const DeskResult saved = SavePaperAs(console.machine, std::string(target.utf8_str()));
  console.FlushLog();
  if (!saved.ok) ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
}

void IOComponentsPanel::OnButtonPrintPaper(wxCommandEvent&) {
  wxPrinter printer;
  PaperPrintout printout(console.machine);
  // Print returns false both when it fails and when the operator cancels its dialog, which the
  // `true` asks for. The last error tells them apart, so a cancelled print brings no message. The
  // printout can live on the stack because Print returns only when it is done with it.
  if (!printer.Print(this, &printout, true) && wxPrinter::GetLastError() == wxPRINTER_ERROR) {
    ShowMessage("Can't print the paper", this);
  }
}

// The line is on the paper already (the printer put it there) and in the
// log (the console's printer hook logged it); the view follows it.
void IOComponentsPanel::OnPrintedLine(wxThreadEvent&) { paper->ShowPaper(); }

// ---------------------------------------------------------------------------
// The window

void InstallPrinterMenu(Console& console) {
  // Needs both the main window and the components panel, and adds nothing when either is missing,
  // so it has to be called after both are made.
  if (!console.frame || !console.ComponentsPanel()) return;
  auto* menu = new wxMenu;
  menu->Append(ID_MENU_SAVE_PAPER, "Save Paper &As...", "Save the printer's paper as PDF or text");
  menu->Append(ID_MENU_PRINT_PAPER, "&Print...", "Print the printer's paper");
  menu->AppendSeparator();
  menu->Append(ID_MENU_CHANGE_PAPER, "&Change Paper", "New paper on the printer");
  wxMenuBar* bar = console.frame->GetMenuBar();
  const int help = bar->FindMenu("Help");
  // Goes in just before Help, or at the end when there is no Help menu: with File, View and Help,
  // Help is at 2, so Printer becomes 2 and Help moves to 3. The menu bar owns the menu from here
  // on.
  bar->Insert(help == wxNOT_FOUND ? bar->GetMenuCount() : static_cast<size_t>(help), menu, "&Printer");
  IOComponentsPanel* panel = console.ComponentsPanel();
  // View > Drum Contents.
  const int view = bar->FindMenu("View");
  // View's index is looked up after the insertion, so it is right even if the new menu moved it.
  // Without a View menu the item is left out; the binding below then simply has nothing to set it
  // off.
  if (view != wxNOT_FOUND) {
    bar->GetMenu(static_cast<size_t>(view))->Append(ID_MENU_DRUM_CONTENTS, "Drum Contents", "Show a drum's words");
  }
  const std::pair<int, int> items[] = {{ID_MENU_SAVE_PAPER, ID_IO_SAVE_PAPER},
                                       {ID_MENU_PRINT_PAPER, ID_IO_PRINT_PAPER},
                                       {ID_MENU_CHANGE_PAPER, ID_IO_CHANGE_PAPER},
                                       {ID_MENU_DRUM_CONTENTS, ID_IO_VIEW_DRUM}};
  for (const auto& [item, button] : items) {
    // Each menu item is turned into a press of the matching button, so menu and button run the
    // same handler. The lambda keeps the panel's pointer and its own copy of the button's id; the
    // panel has to live as long as the main window can send these menu events.
    console.frame->Bind(wxEVT_MENU, [panel, button](wxCommandEvent&) {
      wxCommandEvent press(wxEVT_BUTTON, button);
      panel->ProcessWindowEvent(press);
    }, item);
  }
}

IOComponentsFrame::IOComponentsFrame(Console& console, const wxString& title, const wxPoint& pos,
                                     const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, kSecondaryFrameStyle) {
  // As the frame's only child the panel is stretched by wx to fill the client area, and the size
  // events from that are what drive FitPrinter.
  panel = new IOComponentsPanel(this, console);
}

