// Default desktop seams and the settings read from the environment.
#include "gui/seams.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "io/unit_word.h"
#include "io/units.h"

namespace {

wxString ToolkitFileDialog(wxWindow* parent, const wxString& message, const wxString& wildcard,
                           long style) {
  wxString folder;
  folder.swap(gNextDialogFolder);   // for this dialog only
  wxFileDialog dialog(parent, message, folder, "", wildcard, style);
  if (dialog.ShowModal() != wxID_OK) return "";
  return dialog.GetPath();
}

int ToolkitMessageBox(const wxString& message, const wxString& caption, long style,
                      wxWindow* parent) {
  return wxMessageBox(message, caption, style, parent);
}

bool ToolkitBrowser(const wxString& url) { return wxLaunchDefaultBrowser(url); }

void ToolkitExit(int status) {
  std::fflush(nullptr);
  _exit(status);
}

// An address from the environment, when it is one the program may open.
wxString AddressSetting(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return "";
  wxString address = wxString::FromUTF8(value);
  address.Trim().Trim(false);
  const wxString lower = address.Lower();
  if (lower.StartsWith("http://") || lower.StartsWith("https://") ||
      lower.StartsWith("file://")) {
    return address;
  }
  return "";
}

}  // namespace

wxString gNextDialogFolder;
FileDialogFn gFileDialog = ToolkitFileDialog;
MessageBoxFn gMessageBox = ToolkitMessageBox;
BrowserFn gLaunchBrowser = ToolkitBrowser;
ExitFn gExitProcess = ToolkitExit;

void ShowMessage(const wxString& message, wxWindow* parent) {
  gMessageBox(message, wxMessageBoxCaptionStr, wxOK | wxCENTRE, parent);
}

wxString WorkingDirectoryUrl(const wxString& relativePath) {
  wxFileName name(relativePath);
  name.MakeAbsolute();
  return wxFileName::FileNameToURL(name);
}

// A shipped page: in the data folder, else in the working directory.
static wxString ShippedPageUrl(const wxString& relativePath, const std::string& folder) {
  if (folder.empty()) return WorkingDirectoryUrl(relativePath);
  return WorkingDirectoryUrl(wxString::FromUTF8(folder) + "/" + relativePath);
}

wxString DocumentationUrl(const wxString& path, const std::string& folder) {
  wxString site = AddressSetting("DRAVIK_DOC_SITE");
  if (!site.empty()) {
    while (site.EndsWith("/")) site.RemoveLast();
    return site + path;
  }
  // The shipped manual stands in for the documentation site.
  if (path.Contains("PrincOps")) return ShippedPageUrl("manual/instructions.html", folder);
  if (path.Contains("Programming")) return ShippedPageUrl("manual/index.html", folder);
  return ShippedPageUrl("manual/index.html", folder);
}

wxString KeypunchPageUrl(const std::string& folder) {
  const wxString page = AddressSetting("DRAVIK_KEYPUNCH_URL");
  if (!page.empty()) return page;
  return ShippedPageUrl("keypunch/index.html", folder);
}

bool CardImageQuery(const std::string& deckPath, wxString* query) {
  FILE* deck = std::fopen(deckPath.c_str(), "rb");
  if (!deck) return false;
  // The first card; a short deck leaves its missing words blank.
  uint64_t card[24] = {};
  for (uint64_t& word : card) {
    if (ReadUnitWord(deck, word) != 8) break;
  }
  std::fclose(deck);
  wxString text = "?q=%5C";
  for (int column = 1; column <= 72; ++column) {
    const uint32_t code = CardColumnCode(card, column);
    text += wxString::Format("%02x%02x", code >> 6, code & 0x3f);
  }
  *query = text;
  return true;
}

// Copying a file onto itself would empty it: that case copies nothing.
bool CopyMedium(const wxString& from, const wxString& to) {
  if (wxFileName(from).SameAs(wxFileName(to))) return wxFileExists(from);
  wxLogNull quiet;   // the handlers report failures in the log themselves
  return wxCopyFile(from, to, true);
}
