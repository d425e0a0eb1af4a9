// Where the console meets the user's desktop: file dialogs, message boxes
// and the web browser. Each goes through a function pointer so that tests
// can answer dialogs and catch browser launches without a person or a
// browser. The defaults call the toolkit.
#pragma once

#include <wx/string.h>

#include <functional>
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
// Opens an address in the user's browser.
using BrowserFn = bool (*)(const wxString& url);

extern FileDialogFn gFileDialog;
extern MessageBoxFn gMessageBox;
extern BrowserFn gLaunchBrowser;

// Writes a medium anew without ever leaving it half written: `write` fills
// a new file beside the target (its path given), which is then renamed into
// place; the target keeps its permissions. On any failure the target is as
// it was and *reason says why. A target that is a symbolic link: with
// `throughLink` (a file the user chose to save into) the file it names is
// replaced; without (a new medium in the media folder: the reader's deck)
// the link itself is, and the kept file it names is left alone.
bool ReplaceMedium(const wxString& target,
                   const std::function<bool(const std::string& temporary, std::string* reason)>& write,
                   std::string* reason, bool throughLink = true);

// Copies a regular file onto a medium through ReplaceMedium; a file copied
// onto itself is left as it is. False (with *reason) when the copy fails.
bool CopyMedium(const wxString& from, const wxString& to, std::string* reason = nullptr,
                bool throughLink = true);

// The message box text of a failed copy: both files and the reason.
wxString CopyFailureMessage(const wxString& from, const wxString& to, const std::string& reason);

// The system's plain message box: default caption, OK, centred.
void ShowMessage(const wxString& message, wxWindow* parent = nullptr);

// --- settings --------------------------------------------------------------
//
// The program has no configuration file. Two addresses come from the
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

// The keypunch page's query for the first card of a deck: "?q=%5C" and 288
// lower-case hex digits, two 6-bit bytes per column. False when the deck
// cannot be opened. An empty or short file gives blank columns.
bool CardImageQuery(const std::string& deckPath, wxString* query);

// A file:// address loses its query on the way to the browser, so the card
// goes through a small page in the temporary folder that forwards to
// `address` (query included). Returns that page's file:// address, or ""
// when it can't be written.
wxString CardHandOffPage(const wxString& address);

// A file in the working directory (where the pictures and the shipped pages
// are) as a file:// address.
wxString WorkingDirectoryUrl(const wxString& relativePath);
