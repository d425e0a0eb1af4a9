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
  ID_IO_RUN_AGAIN = 1015,
  ID_IO_REWIND_TAPE = 1016,
  ID_IO_UNMOUNT_TAPE = 1017,
  ID_IO_DRUM_1 = 1018,
  ID_IO_DRUM_4 = 1021,
  ID_IO_CLEAR_DRUM = 1022,
  ID_IO_LOAD_DRUM = 1023,
  ID_IO_SAVE_DRUM = 1024,
  ID_IO_VIEW_DRUM = 1025,
  ID_IO_REFRESH = 1026,
};
// The main window's items for the components' acts.
enum {
  ID_MENU_SAVE_PAPER = 2601,
  ID_MENU_PRINT_PAPER = 2602,
  ID_MENU_CHANGE_PAPER = 2603,
  ID_MENU_DRUM_CONTENTS = 2604,
};

class DrumWindow;

// A tape unit's two reels, turned a step at each refresh while the tape
// moves (the other way when it is read backward).
class TapeReels : public wxWindow {
 public:
  TapeReels(wxWindow* parent, const wxPoint& pos);
  void Turn(bool moving, bool backward);
  bool Moving() const { return moving_; }
  int Angle() const { return angle_; }

 private:
  void OnPaint(wxPaintEvent& event);
  int angle_ = 0;
  bool moving_ = false;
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
  // Run Again: the reader's deck back at its first card, then LOAD.
  void OnButtonRunAgain(wxCommandEvent& event);
  void OnButtonRewindTape(wxCommandEvent& event);
  void OnButtonUnmountTape(wxCommandEvent& event);
  void OnRadioDrum(wxCommandEvent& event);
  void OnButtonClearDrum(wxCommandEvent& event);
  void OnButtonLoadDrum(wxCommandEvent& event);
  void OnButtonSaveDrum(wxCommandEvent& event);
  void OnButtonViewDrum(wxCommandEvent& event);
  // The units as they are now, into every control that shows them: the
  // reader's deck and counter, the punch's count, each tape's file, motion
  // and position, each drum, the paper. At each refresh and after each act;
  // no control keeps unit state of its own.
  void RefreshUnits();
  // View > Drum Contents: the drum window, made on first use.
  DrumWindow* ShowDrumWindow();
  void OnCardCounter(wxThreadEvent& event);

  // The reader's deck label: the file it came from, or "[empty]".
  void ShowReaderDeck(const wxString& label);
  // The punch's counter, and Save Deck and Empty Punch enabled while it
  // holds cards.
  void SetPunchedCards(int cards);
  // Opens the keypunch page on the reader's first card.
  void ShowCardImage();
  // The tape units' labels, from the units (the text is not used: the
  // units say what is mounted).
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
  wxStaticText* tapeStatus[4];
  TapeReels* tapeReels[4];
  int currentTapeUnit = 0;
  wxButton* runAgain;
  wxButton* rewindTape;
  wxButton* unmountTape;
  wxRadioButton* drumRadios[4];
  wxButton* clearDrum;
  wxButton* loadDrum;
  wxButton* saveDrum;
  wxButton* viewDrum;
  int currentDrum = 0;
  DrumWindow* drumWindow = nullptr;

 private:
  // The printer's box and its paper take the window's room below the
  // other units.
  void FitPrinter();
  void SetTapeButtonLabels();
  void SetDrumButtonLabels();
  Console& console;
  wxTimer refresh_;
  // What the last refresh found of each tape's position, and its record
  // counted from the file then: the record is counted again only when the
  // position moved.
  uint64_t tapeWord_[4] = {};
  uint64_t tapeRecord_[4] = {};
  std::string tapePath_[4];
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

