// The two dialogs that choose a program to run, Assemble and Load Deck...
// and Compile PL/0...: each opens in the examples folder the first time,
// and afterwards in the folder of the program last chosen in it.
#pragma once

#include <wx/string.h>

class wxWindow;

enum class ProgramDialog { kAssemble, kCompile };

// An open dialog (file must exist) through gFileDialog; "" when cancelled.
// `examples` is the examples folder ("" when there is none).
wxString ChooseProgram(ProgramDialog which, wxWindow* parent, const wxString& message,
                       const wxString& wildcard, const wxString& examples);

// Back to the first time for both dialogs (for tests).
void ForgetProgramFolders();
