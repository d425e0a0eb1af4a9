// The input-output components window's panel.
#include "gui/io_panel.h"

#include "gui/source_debugger.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/statbox.h>

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "core/machine.h"
#include "core/run.h"
#include "gui/events.h"
#include "gui/main_frame.h"
#include "gui/paper_view.h"
#include "gui/console.h"
#include "gui/program_dialog.h"
#include "gui/seams.h"
#include "io/media.h"
#include "io/units.h"
#include "tools/operator_desk.h"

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
  EVT_PRINTER_LINE(IOComponentsPanel::OnPrintedLine)
  EVT_CARD_COUNTER(IOComponentsPanel::OnCardCounter)
wxEND_EVENT_TABLE()

namespace {

constexpr long kOpenStyle = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
constexpr long kSaveStyle = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;

const wxFont& ButtonFont() {
  static wxFont* f = new wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
  return *f;
}

// Buttons get their best width; GTK's best height would not fit the
// groups, so they are held to a compact height.
constexpr int kButtonHeight = 28;
wxButton* MakeButton(wxWindow*, wxButton* button) {
  button->SetFont(ButtonFont());
  button->InvalidateBestSize();
  const wxSize best = button->GetBestSize();
  const int textWidth = button->GetTextExtent(button->GetLabel()).x;
  button->SetSize(std::min(best.x, textWidth + 24), std::min(best.y, kButtonHeight));
  return button;
}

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

wxPoint RightOf(wxWindow* w) { return wxPoint(w->GetPosition().x + w->GetSize().x + 10, w->GetPosition().y); }

// The printer's box: where it starts and its least height.
constexpr int kPrinterBoxY = 420;
constexpr int kPrinterBoxHeight = 240;

}  // namespace

IOComponentsPanel::IOComponentsPanel(wxWindow* parent, Console& console)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL),
      console(console) {
  SetVirtualSize(530, kPrinterBoxY + kPrinterBoxHeight + 10);
  SetScrollRate(1, 1);
  SetBackgroundColour(wxColour(200, 200, 200));
  SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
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

  loadDeck = static_cast<ButtonModified*>(MakeButton(
      reader, new ButtonModified(reader, ID_IO_LOAD_DECK, "Load Binary Deck...", wxPoint(85, 30))));
  assemble = MakeButton(reader, new wxButton(reader, ID_IO_ASSEMBLE, "Assemble and Load Deck...",
                                             RightOf(loadDeck)));
  readerDeckLabel = new wxStaticText(reader, wxID_ANY, "[empty]", wxPoint(85, 60), wxSize(405, 20),
                                     wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_MIDDLE |
                                         wxST_NO_AUTORESIZE);
  // The counter stands right of the buttons where their GTK width pushes
  // them past its usual place.
  const int counterX = std::max(400, RightOf(assemble).x);
  readerCardCounter = new wxStaticText(reader, wxID_ANY, ReaderCounterText(console.units.ReaderCardCount(),
                                                                           console.units.ReaderDeckCardCount()),
                                       wxPoint(counterX, 36), wxSize(std::max(60, 505 - counterX), 20));

  saveDeck = MakeButton(punch, new wxButton(punch, ID_IO_SAVE_DECK, "Save Deck...", wxPoint(85, 30)));
  emptyPunch = MakeButton(punch, new wxButton(punch, ID_IO_EMPTY_PUNCH, "Empty Punch", RightOf(saveDeck)));
  punchCardCounter = new wxStaticText(punch, wxID_ANY, "Cards: 0", wxPoint(400, 36), wxSize(100, 20));
  // The punch keeps its cards from an earlier session until they are saved
  // or emptied.
  SetPunchedCards(console.units.PunchCardCount());

  mountScratch = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_MOUNT_SCRATCH, "Mount Scratch on 1",
                                                  wxPoint(85, 95 - 4)));
  saveScratch = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_SAVE_SCRATCH, "Save Scratch on 1...",
                                                 RightOf(mountScratch)));
  mountSaved = MakeButton(tapeBox, new wxButton(tapeBox, ID_IO_MOUNT_SAVED, "Mount Saved on 1...",
                                                RightOf(saveScratch)));
  const int radioWidth = tapeBox->GetClientSize().x - 91;
  // One group: GTK shows a radio button of a group of its own as always on,
  // so four single buttons would all look chosen. In one group the chosen
  // unit is the one lit.
  for (int i = 0; i < 4; ++i) {
    const long style = i == 0 ? wxRB_GROUP : 0;
    tapeRadios[i] = new wxRadioButton(tapeBox, ID_IO_TAPE_1 + i, wxString::Format("%d: [empty]", i + 1),
                                      wxPoint(89, 18 + 18 * i), wxSize(radioWidth, 18), style);
  }
  tapeRadios[0]->SetValue(true);

  paper = new PaperView(printerBox, console.machine, wxPoint(107, 16), wxSize(395, 210));
  savePaper = MakeButton(printerBox, new wxButton(printerBox, ID_IO_SAVE_PAPER, "Save Paper As...",
                                                  wxPoint(4, 134)));
  printPaper = MakeButton(printerBox, new wxButton(printerBox, ID_IO_PRINT_PAPER, "Print...",
                                                   wxPoint(4, 166)));
  changePaper = MakeButton(printerBox, new wxButton(printerBox, ID_IO_CHANGE_PAPER, "Change Paper",
                                                    wxPoint(4, 198)));
  paper->ShowPaper();
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    FitPrinter();
    event.Skip();
  });
  Scroll(0, 0);
}

void IOComponentsPanel::FitPrinter() {
  const wxSize room = GetClientSize();
  const wxSize box(std::max(510, room.x - 40), std::max(kPrinterBoxHeight, room.y - kPrinterBoxY - 10));
  printerBox->SetSize(box);
  paper->SetSize(std::max(395, box.x - 115), std::max(210, box.y - 30));
  SetVirtualSize(box.x + 20, kPrinterBoxY + box.y + 10);
}

IOComponentsPanel::~IOComponentsPanel() = default;

void IOComponentsPanel::ShowReaderDeck(const wxString& label) { readerDeckLabel->SetLabel(label); }

// ---------------------------------------------------------------------------
// Card reader

void IOComponentsPanel::OnButtonLoadDeck(wxCommandEvent&) {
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
  if (page.Lower().StartsWith("file://")) {
    // A local page would lose its query on the way to the browser.
    std::string why;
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
  const wxString target = console.ChooseFile("deck", this, "Save punched cards to binary card deck.",
                                             "Binary deck (*.deck)|*.deck", kSaveStyle);
  if (target.empty()) return;
  const DeskResult saved = SavePunchDeck(console.machine, std::string(target.utf8_str()));
  SetPunchedCards(console.units.PunchCardCount());
  console.RefreshPanel();
  if (!saved.ok) ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
}

void IOComponentsPanel::SetPunchedCards(int cards) {
  punchCardCounter->SetLabel(wxString::Format("Cards: %d", cards));
  saveDeck->Enable(cards > 0);
  emptyPunch->Enable(cards > 0);
}

// The punch's cards have not been saved (Save Deck takes them out of the
// punch): they go only when the operator says so.
void IOComponentsPanel::OnButtonEmptyPunch(wxCommandEvent&) {
  const int cards = PunchedCards(console.machine);
  if (cards > 0 &&
      !console.AskToDiscard(wxString::Format("The card punch holds %d card%s not saved with Save Deck.\n"
                                             "Empty the punch and discard them?",
                                             cards, cards == 1 ? "" : "s"),
                            this)) {
    return;
  }
  const DeskResult emptied = EmptyCardPunch(console.machine);
  SetPunchedCards(console.units.PunchCardCount());
  console.RefreshPanel();
  if (!emptied.ok) ShowMessage(wxString::FromUTF8(emptied.error.c_str()), this);
}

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
  currentTapeUnit = event.GetId() - ID_IO_TAPE_1;
  const int unit = currentTapeUnit + 1;
  mountScratch->SetLabel(wxString::Format("Mount Scratch on %d", unit));
  saveScratch->SetLabel(wxString::Format("Save Scratch on %d...", unit));
  mountSaved->SetLabel(wxString::Format("Mount Saved on %d...", unit));
}

void IOComponentsPanel::SetTapeLabel(const wxString& text) {
  wxRadioButton* radio = tapeRadios[currentTapeUnit];
  const wxString full = wxString::Format("%d: %s", currentTapeUnit + 1, text);
  wxClientDC dc(this);
  dc.SetFont(radio->GetFont());
  radio->SetLabel(wxControl::Ellipsize(full, dc, wxELLIPSIZE_MIDDLE, radio->GetSize().x - 40));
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
                       this)) {
    return;
  }
  const DeskResult mounted = MountScratchTape(console.machine, unit);
  if (!mounted.ok) {
    console.FlushLog();
    ShowMessage(wxString::FromUTF8(mounted.error.c_str()), this);
    return;
  }
  SetTapeLabel(wxString::FromUTF8(mounted.path.c_str()));
  saveScratch->Enable();
  console.RefreshPanel();
}

void IOComponentsPanel::OnButtonSaveScratch(wxCommandEvent&) {
  const int unit = currentTapeUnit + 1;
  if (console.units.MountedPath(unit) != console.units.ScratchTapePath(unit)) {
    ShowMessage("Mounted tape is not a scratch tape", this);
    return;
  }
  const wxString target = console.ChooseFile("tape", this, wxString::Format("Save Scratch on %d", unit),
                                             "Tapes (*.tape)|*.tape", kSaveStyle);
  if (target.empty()) return;
  const DeskResult saved = SaveScratchTape(console.machine, unit, std::string(target.utf8_str()));
  if (!saved.ok) {
    console.FlushLog();
    ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
    return;
  }
  SetTapeLabel("[empty]");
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
  SetTapeLabel(chosen);
  console.RefreshPanel();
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
  wxString target = chosen;
  if (wxFileName(target).GetExt().empty()) target += ".pdf";
  const DeskResult saved = SavePaperAs(console.machine, std::string(target.utf8_str()));
  console.FlushLog();
  if (!saved.ok) ShowMessage(wxString::FromUTF8(saved.error.c_str()), this);
}

void IOComponentsPanel::OnButtonPrintPaper(wxCommandEvent&) {
  wxPrinter printer;
  PaperPrintout printout(console.machine);
  if (!printer.Print(this, &printout, true) && wxPrinter::GetLastError() == wxPRINTER_ERROR) {
    ShowMessage("Can't print the paper", this);
  }
}

// The line is on the paper already (the printer put it there); the view
// follows it, and the log shows it.
void IOComponentsPanel::OnPrintedLine(wxThreadEvent& event) {
  const wxString line = event.GetString();
  paper->ShowPaper();
  console.machine.log.Print("Printed: %s\n", static_cast<const char*>(line.utf8_str()));
}

// ---------------------------------------------------------------------------
// The window

void InstallPrinterMenu(Console& console) {
  if (!console.frame || !console.ComponentsPanel()) return;
  auto* menu = new wxMenu;
  menu->Append(ID_IO_SAVE_PAPER, "Save Paper &As...", "Save the printer's paper as PDF or text");
  menu->Append(ID_IO_PRINT_PAPER, "&Print...", "Print the printer's paper");
  menu->AppendSeparator();
  menu->Append(ID_IO_CHANGE_PAPER, "&Change Paper", "New paper on the printer");
  wxMenuBar* bar = console.frame->GetMenuBar();
  const int help = bar->FindMenu("Help");
  bar->Insert(help == wxNOT_FOUND ? bar->GetMenuCount() : static_cast<size_t>(help), menu, "&Printer");
  IOComponentsPanel* panel = console.ComponentsPanel();
  for (int id : {ID_IO_SAVE_PAPER, ID_IO_PRINT_PAPER, ID_IO_CHANGE_PAPER}) {
    console.frame->Bind(wxEVT_MENU, [panel, id](wxCommandEvent&) {
      wxCommandEvent press(wxEVT_BUTTON, id);
      panel->ProcessWindowEvent(press);
    }, id);
  }
}

IOComponentsFrame::IOComponentsFrame(Console& console, const wxString& title, const wxPoint& pos,
                                     const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, kSecondaryFrameStyle) {
  panel = new IOComponentsPanel(this, console);
}

