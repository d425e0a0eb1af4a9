// The two dialogs that choose a program to run, Assemble and Load Deck...
// and Compile PL/0... (and Compile, Assemble and Load PL/0...): each opens
// in the folder of the program last chosen in it, and before that in the
// folder the caller gives (the console: the folder of the last program
// chosen in any session, else the user's home). They never open in the
// project's own tree: a folder inside `never` (the shipped examples, which
// are never written into) is passed over.
#pragma once

#include <wx/string.h>

class wxWindow;

enum class ProgramDialog { kAssemble, kCompile };

// An open dialog (file must exist) through gFileDialog; "" when cancelled.
// `fallback`: where it opens before a program was chosen in it ("" or a
// missing folder: the toolkit's choice); `never`: a folder it does not
// open in, nor in any folder inside it ("" : none).
wxString ChooseProgram(ProgramDialog which, wxWindow* parent, const wxString& message,
                       const wxString& wildcard, const wxString& fallback,
                       const wxString& never = wxString());

// True when `folder` is `parent` or lies inside it (real paths compared).
bool FolderInside(const wxString& folder, const wxString& parent);

// Back to the first time for both dialogs (for tests).
void ForgetProgramFolders();
