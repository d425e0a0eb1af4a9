// The input-output components window's panel: the card reader, the card
// punch, the four tape units and the printer, each in a framed group with
// its picture, and the buttons through which the operator handles media.
#pragma once

#include <wx/wx.h>

#include "gui/paper_view.h"
#include "gui/widgets.h"

class Console;

enum {
  ID_IO_LOAD_DECK = 1001,
  ID_IO_ASSEMBLE = 1002,
  ID_IO_SAVE_DECK = 1003,
  ID_IO_TAPE_1 = 1004,
  ID_IO_TAPE_4 = 1007,
  ID_IO_MOUNT_SCRATCH = 1008,
  ID_IO_SAVE_SCRATCH = 1009,
  ID_IO_MOUNT_SAVED = 1010,
  ID_IO_CHANGE_PAPER = 1011,
  ID_IO_EMPTY_PUNCH = 1012,
  ID_IO_SAVE_PAPER = 1013,
  ID_IO_PRINT_PAPER = 1014,
};


class IOComponentsPanel : public wxScrolledWindow {
 public:
  IOComponentsPanel(wxWindow* parent, Console& console);
  ~IOComponentsPanel() override;

  void OnButtonLoadDeck(wxCommandEvent& event);
  void OnButtonAssemble(wxCommandEvent& event);
  void OnButtonSaveDeck(wxCommandEvent& event);
  void OnButtonEmptyPunch(wxCommandEvent& event);
  void OnRadioTape(wxCommandEvent& event);
  void OnButtonMountScratch(wxCommandEvent& event);
  void OnButtonSaveScratch(wxCommandEvent& event);
  void OnButtonMountSaved(wxCommandEvent& event);
  void OnButtonChangePaper(wxCommandEvent& event);
  // Printer > Save Paper As...: the paper as text or PDF (by the name's
  // extension; none typed: .pdf).
  void OnButtonSavePaper(wxCommandEvent& event);
  // Printer > Print...: the paper through the toolkit's printing dialog.
  void OnButtonPrintPaper(wxCommandEvent& event);
  void OnPrintedLine(wxThreadEvent& event);
  void OnCardCounter(wxThreadEvent& event);

  // The reader's deck label: the file it came from, or "[empty]".
  void ShowReaderDeck(const wxString& label);
  // The punch's counter, and Save Deck and Empty Punch enabled while it
  // holds cards.
  void SetPunchedCards(int cards);
  // Opens the keypunch page on the reader's first card.
  void ShowCardImage();
  void SetTapeLabel(const wxString& text);

  wxStaticText* readerDeckLabel;
  wxStaticText* readerCardCounter;
  wxStaticText* punchCardCounter;
  wxButton* saveDeck;
  wxButton* emptyPunch;
  wxButton* mountScratch;
  wxButton* saveScratch;
  wxButton* mountSaved;
  ButtonModified* loadDeck;
  wxButton* assemble;
  wxButton* changePaper;
  wxButton* savePaper;
  wxButton* printPaper;
  PaperView* paper;
  wxStaticBox* printerBox;
  wxRadioButton* tapeRadios[4];
  int currentTapeUnit = 0;

 private:
  // The printer's box and its paper take the window's room below the
  // other units.
  void FitPrinter();
  Console& console;
  wxDECLARE_EVENT_TABLE();
};

// The main window's Printer menu: Save Paper As..., Print... and Change
// Paper, the same acts as the printer's buttons.
void InstallPrinterMenu(Console& console);

// The components window: its frame holds the panel.
class IOComponentsFrame : public wxFrame {
 public:
  IOComponentsFrame(Console& console, const wxString& title, const wxPoint& pos,
                    const wxSize& size);
  IOComponentsPanel* panel = nullptr;
};

