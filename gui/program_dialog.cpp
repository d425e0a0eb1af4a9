// Starting folders of the program dialogs.
#include "gui/program_dialog.h"

#include <wx/filedlg.h>
#include <wx/filename.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "gui/seams.h"

namespace {

// Per dialog, the folder of the last program chosen; "" until then. The
// dialogs run on the GUI thread only.
wxString lastFolder[2];

// Symbolic links are resolved for the part of the path that exists, so a folder that is missing
// still gives a result. Errors give "" instead of an exception.
std::string RealPath(const wxString& folder) {
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(std::filesystem::path(std::string(folder.utf8_str())), error);
  return error ? std::string() : real.string();
}

}  // namespace

bool FolderInside(const wxString& folder, const wxString& parent) {
  if (folder.empty() || parent.empty()) return false;
  const std::string f = RealPath(folder), p = RealPath(parent);
  if (f.empty() || p.empty()) return false;
  // A bare prefix is not enough: /a/bc is not inside /a/b, because a slash must follow the prefix.
  // A root such as / already ends in one.
  return f == p || (f.size() > p.size() && f.compare(0, p.size(), p) == 0 &&
                    (p.back() == '/' || f[p.size()] == '/'));
}

wxString ChooseProgram(ProgramDialog which, wxWindow* parent, const wxString& message,
                       const wxString& wildcard, const wxString& fallback, const wxString& never) {
  // A reference, so the assignment below updates the remembered folder itself.
  wxString& last = lastFolder[which == ProgramDialog::kAssemble ? 0 : 1];
  auto usable = [&never](const wxString& folder) {
    return !folder.empty() && wxDirExists(folder) && !FolderInside(folder, never);
  };
  const wxString folder = usable(last) ? last : usable(fallback) ? fallback : wxString();
  const wxString chosen =
      gFileDialog(parent, message, wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, folder);
  // Cancelling keeps the earlier folder. One inside `never` is remembered too, but usable() passes
  // over it next time.
  if (!chosen.empty()) last = wxFileName(chosen).GetPath();
  return chosen;
}

void ForgetProgramFolders() {
  for (wxString& folder : lastFolder) folder.clear();
}
