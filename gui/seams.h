// Where the console meets the user's desktop: file dialogs, message boxes
// and the web browser. Each goes through a function pointer so that tests
// can answer dialogs and catch browser launches without a person or a
// browser. The defaults call the toolkit.
#pragma once

#include <wx/string.h>

#include <string>

class wxWindow;

// An open (wxFD_OPEN | wxFD_FILE_MUST_EXIST) or save (wxFD_SAVE |
// wxFD_OVERWRITE_PROMPT) dialog, opening in `folder` ("": the toolkit's own
// choice). Returns the chosen path, or "" when the user cancels.
using FileDialogFn = wxString (*)(wxWindow* parent, const wxString& message,
                                  const wxString& wildcard, long style, const wxString& folder);
// A message box; returns the button pressed (wxOK for the OK-only boxes).
using MessageBoxFn = int (*)(const wxString& message, const wxString& caption, long style,
                             wxWindow* parent);
// Opens an address in the user's browser; false, with *why saying why
// (no browser found, the launch failed), when it can't.
using BrowserFn = bool (*)(const wxString& url, wxString* why);
// A small dialog asking for one line of text, `initial` filled in and
// selected. Returns the text, or "" when the user cancels.
using TextEntryFn = wxString (*)(wxWindow* parent, const wxString& message, const wxString& caption,
                                 const wxString& initial);

extern FileDialogFn gFileDialog;
extern MessageBoxFn gMessageBox;
extern TextEntryFn gTextEntry;
extern BrowserFn gLaunchBrowser;

// The system's plain message box: the program's name as its title, OK,
// centred.
void ShowMessage(const wxString& message, wxWindow* parent = nullptr);
// A question answered by two verbs ("Discard Cards" / "Keep"), the second
// the default; true for the first. Through gMessageBox (wxYES_NO, wxYES the
// first verb) when that is not the toolkit's own, as in the tests.
bool AskWithVerbs(const wxString& question, const wxString& caption, const wxString& yesVerb,
                  const wxString& noVerb, wxWindow* parent);

// --- settings --------------------------------------------------------------
//
// The console's own settings are kept by gui/settings.h. Two addresses come from the
// environment:
//   DRAVIK_DOC_SITE      documentation site (scheme and host, e.g.
//                        "https://example.org"); unset: the shipped manual.
//   DRAVIK_KEYPUNCH_URL  the keypunch page that draws a card from its query;
//                        unset: the page shipped in keypunch/index.html.
// Only http, https and file addresses are taken; anything else is ignored.

// The documentation address for one of the Help items' paths
// ("/new/701/Programming-the-IBM-701.pdf", ...).
wxString DocumentationUrl(const wxString& path, const std::string& folder = "");

// The keypunch page's address without its query.
wxString KeypunchPageUrl(const std::string& folder = "");

// A file:// address loses its query on the way to the browser, so the card
// goes through a small page that forwards to `address` (query included).
// The page lives in a private folder in the temporary folder, made on first
// use and removed, page and all, with this object (the console, at exit).
class HandOffPages {
 public:
  HandOffPages() = default;
  ~HandOffPages();
  HandOffPages(const HandOffPages&) = delete;
  HandOffPages& operator=(const HandOffPages&) = delete;

  // Writes the page; its file:// address, or "" with *why saying why.
  wxString CardPage(const wxString& address, std::string* why);
  // The private folder, or "" before the first page.
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// A file in the working directory (where the pictures and the shipped pages
// are) as a file:// address.
wxString WorkingDirectoryUrl(const wxString& relativePath);
