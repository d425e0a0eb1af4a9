// Default desktop seams and the settings read from the environment.
#include "gui/seams.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

// Returns an empty string on Cancel, so callers test the result for emptiness instead of a
// separate flag.
wxString ToolkitFileDialog(wxWindow* parent, const wxString& message, const wxString& wildcard,
                           long style, const wxString& folder) {
  wxFileDialog dialog(parent, message, folder, "", wildcard, style);
  if (dialog.ShowModal() != wxID_OK) return "";
  return dialog.GetPath();
}

int ToolkitMessageBox(const wxString& message, const wxString& caption, long style,
                      wxWindow* parent) {
  return wxMessageBox(message, caption, style, parent);
}

// A program on the PATH.
bool OnPath(const wxString& program) {
  // With PATH unset the search is skipped and the answer is false; the path found is discarded,
  // since only its existence matters.
  wxString path, found;
  return wxGetEnv("PATH", &path) && wxFindFileInPath(&found, path, program);
}

wxString ToolkitTextEntry(wxWindow* parent, const wxString& message, const wxString& caption,
                          const wxString& initial) {
  // Cancel and an entry confirmed while blank both come back as an empty string.
  wxTextEntryDialog dialog(parent, message, caption, initial);
  if (dialog.ShowModal() != wxID_OK) return "";
  return dialog.GetValue();
}

// The toolkit's own report of a failed launch (the system's error text,
// which blames a file) is silenced: the caller says what went wrong. The
// toolkit asks the desktop first and then xdg-open (or $BROWSER).
bool ToolkitBrowser(const wxString& url, wxString* why) {
  {
    // Silences logging only until the enclosing block ends; on success `why` is left untouched.
    wxLogNull quiet;
    if (wxLaunchDefaultBrowser(url)) return true;
  }
  wxString browser;
  // A BROWSER that is set but empty counts as unset.
  if (!OnPath("xdg-open") && !(wxGetEnv("BROWSER", &browser) && !browser.empty())) {
    *why = "no web browser was found (install xdg-utils for xdg-open, or set BROWSER)";
  } else {
    *why = "the desktop could not start a browser for it (check xdg-open's default browser)";
  }
  return false;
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

// Callers reach the desktop through these pointers, so assigning another function replaces the
// dialog or the browser everywhere it is used.
FileDialogFn gFileDialog = ToolkitFileDialog;
MessageBoxFn gMessageBox = ToolkitMessageBox;
TextEntryFn gTextEntry = ToolkitTextEntry;
BrowserFn gLaunchBrowser = ToolkitBrowser;

void ShowMessage(const wxString& message, wxWindow* parent) {
  gMessageBox(message, "Dravik", wxOK | wxCENTRE, parent);
}

bool AskWithVerbs(const wxString& question, const wxString& caption, const wxString& yesVerb,
                  const wxString& noVerb, wxWindow* parent) {
  const long style = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE;
  // A replaced message box gets the question without the verbs and answers wxYES; the dialog below
  // answers wxID_YES, a different constant. Anything but yes, closing included, is false.
  if (gMessageBox != ToolkitMessageBox) return gMessageBox(question, caption, style, parent) == wxYES;
  wxMessageDialog dialog(parent, question, caption, style);
  dialog.SetYesNoLabels(yesVerb, noVerb);
  return dialog.ShowModal() == wxID_YES;
}

wxString WorkingDirectoryUrl(const wxString& relativePath) {
  wxFileName name(relativePath);
  // An absolute path passes through unchanged, which lets ShippedPageUrl hand over a data folder's
  // full path.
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

HandOffPages::~HandOffPages() {
  // An empty folder_ means CardPage never made a directory. The page is removed first because
  // rmdir takes only an empty directory.
  if (folder_.empty()) return;
  std::remove((folder_ + "/card.html").c_str());
  ::rmdir(folder_.c_str());
}

wxString HandOffPages::CardPage(const wxString& address, std::string* why) {
  // The directory is made on the first call and reused, so each later call overwrites the same
  // card.html.
  if (folder_.empty()) {
    std::string pattern = std::string(wxFileName::GetTempDir().utf8_str()) + "/dravik-card-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so `pattern` then holds the real path.
    // On failure folder_ stays empty and the next call tries again.
    if (!::mkdtemp(pattern.data())) {
      *why = pattern + ": " + std::strerror(errno);
      return "";
    }
    folder_ = pattern;
  }
  const std::string page = folder_ + "/card.html";
  wxString attribute = address;
  // The ampersand must go first, or those in the later entities would be escaped again: a"b&c
  // becomes a&quot;b&amp;c.
  attribute.Replace("&", "&amp;");
  attribute.Replace("\"", "&quot;");
  attribute.Replace("<", "&lt;");
  attribute.Replace(">", "&gt;");
  // The refresh works without scripting. The script reads the address back from the link, so it
  // needs no separate JavaScript escaping.
  const wxString html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Card image</title>\n"
      "<meta http-equiv=\"refresh\" content=\"0; url=" + attribute + "\"></head>\n"
      "<body><a id=\"card\" href=\"" + attribute + "\">Card image</a>\n"
      "<script>location.replace(document.getElementById(\"card\").href);</script>\n"
      "</body></html>\n";
  FILE* out = std::fopen(page.c_str(), "we");
  if (!out) {
    *why = page + ": " + std::strerror(errno);
    return "";
  }
  const wxScopedCharBuffer bytes = html.utf8_str();
  const bool ok = std::fwrite(bytes.data(), 1, bytes.length(), out) == bytes.length();
  // Saved before fclose, which may change errno.
  const int writeError = ok ? 0 : errno;
  // fclose runs first, so the file is closed even after a short write; it also flushes, so a full
  // disk may show only here.
  if (std::fclose(out) != 0 || !ok) {
    *why = page + ": " + std::strerror(writeError != 0 ? writeError : errno);
    return "";
  }
  return wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(page.c_str())));
}

