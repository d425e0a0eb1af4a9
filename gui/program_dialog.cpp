// Starting folders of the program dialogs.
#include "gui/program_dialog.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include "gui/seams.h"

namespace {

// Per dialog, the folder of the last program chosen; "" until then. The
// dialogs run on the GUI thread only.
wxString lastFolder[2];

}  // namespace

wxString ChooseProgram(ProgramDialog which, wxWindow* parent, const wxString& message,
                       const wxString& wildcard, const wxString& examples) {
  wxString& last = lastFolder[which == ProgramDialog::kAssemble ? 0 : 1];
  const wxString folder = !last.empty() ? last : wxDirExists(examples) ? examples : wxString();
  const wxString chosen =
      gFileDialog(parent, message, wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, folder);
  if (!chosen.empty()) last = wxFileName(chosen).GetPath();
  return chosen;
}

void ForgetProgramFolders() {
  for (wxString& folder : lastFolder) folder.clear();
}
