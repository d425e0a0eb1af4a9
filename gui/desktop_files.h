// Files the console is given by the desktop: on its command line
// (`dravik FILE...`), dropped on one of its windows, or chosen from File ->
// Open Recent. Each goes where the matching menu item would put it: an
// assembler source (.a, .txt) assembled into the card reader, a PL/0
// program (.pl0) compiled, assembled and put in the reader, a deck (.deck)
// loaded into the reader, a saved machine (.dravik, or any file that begins
// as one) opened. The Console's side of this is in desktop_files.cpp.
#pragma once

#include <wx/dnd.h>
#include <wx/string.h>

class Console;

// The menu commands of the saved machine, the recent files and the layout.
enum {
  ID_SAVE_MACHINE = 2201,
  ID_OPEN_MACHINE = 2202,
  ID_RESET_WINDOW_LAYOUT = 2203,
  ID_RECENT_NONE = 2204,
};

enum class DesktopFileKind { kAssembler, kPl0, kDeck, kSavedMachine, kUnknown };

// By the name, and for a name the console does not know, by the content (a
// saved machine says what it is in its first line).
DesktopFileKind KindOfFile(const wxString& path);

// Dropped files, opened one after the other by the console.
class FileDropTarget : public wxFileDropTarget {
 public:
  FileDropTarget(Console& console, wxWindow* window) : console_(console), window_(window) {}
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

 private:
  Console& console_;
  wxWindow* window_;
};
