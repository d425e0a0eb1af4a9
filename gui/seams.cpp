// Default desktop seams and the settings read from the environment.
#include "gui/seams.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "io/unit_word.h"
#include "io/units.h"

namespace {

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

// The toolkit's own report of a failed launch (the system's error text,
// which blames a file) is silenced: the caller says what went wrong.
bool ToolkitBrowser(const wxString& url) {
  wxLogNull quiet;
  return wxLaunchDefaultBrowser(url);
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

FileDialogFn gFileDialog = ToolkitFileDialog;
MessageBoxFn gMessageBox = ToolkitMessageBox;
BrowserFn gLaunchBrowser = ToolkitBrowser;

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

bool ReplaceMedium(const wxString& target,
                   const std::function<bool(const std::string& temporary, std::string* reason)>& write,
                   std::string* reason, bool throughLink) {
  std::string path(target.utf8_str());
  // Through a symbolic link, the file it names is the one replaced, when
  // asked; else the rename puts the new file in the link's place.
  struct stat info;
  if (throughLink && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      path = resolved;
      std::free(resolved);
    }
  }
  const bool existed = ::stat(path.c_str(), &info) == 0;
  // A new name beside the target, so that the rename stays on its file
  // system; made with O_EXCL, so nothing else's file is ever written.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *reason = SystemErrorText(errno);
    return false;
  }
  // The target's permissions stay the target's.
  if (existed) ::fchmod(fd, info.st_mode & 07777);
  ::close(fd);
  std::string why;
  if (!write(temporary, &why)) {
    ::unlink(temporary.c_str());
    *reason = why.empty() ? "write failed" : why;
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    *reason = SystemErrorText(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

namespace {

// Copies a regular file's bytes into `to` (which exists), flushed to disk.
bool CopyBytes(const std::string& from, const std::string& to, std::string* reason) {
  struct stat info;
  if (::stat(from.c_str(), &info) != 0) {
    *reason = SystemErrorText(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *reason = "not a regular file";
    return false;
  }
  FILE* in = std::fopen(from.c_str(), "rbe");
  if (!in) {
    *reason = SystemErrorText(errno);
    return false;
  }
  FILE* out = std::fopen(to.c_str(), "wbe");
  if (!out) {
    *reason = SystemErrorText(errno);
    std::fclose(in);
    return false;
  }
  char buffer[65536];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    ok = std::fwrite(buffer, 1, n, out) == n;
  }
  int error = errno;
  if (ok && std::ferror(in)) ok = false;
  if (ok && (std::fflush(out) != 0 || ::fsync(fileno(out)) != 0)) {
    ok = false;
    error = errno;
  }
  std::fclose(in);
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) *reason = SystemErrorText(error == 0 ? EIO : error);
  return ok;
}

}  // namespace

wxString CardHandOffPage(const wxString& address) {
  // One page for the process, made under a name nobody else has.
  static std::string page;
  if (page.empty()) {
    std::string pattern = std::string(wxFileName::GetTempDir().utf8_str()) + "/dravik-card-XXXXXX.html";
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) return "";
    ::close(fd);
    page = pattern;
  }
  wxString attribute = address;
  attribute.Replace("&", "&amp;");
  attribute.Replace("\"", "&quot;");
  attribute.Replace("<", "&lt;");
  attribute.Replace(">", "&gt;");
  const wxString html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Card image</title>\n"
      "<meta http-equiv=\"refresh\" content=\"0; url=" + attribute + "\"></head>\n"
      "<body><a id=\"card\" href=\"" + attribute + "\">Card image</a>\n"
      "<script>location.replace(document.getElementById(\"card\").href);</script>\n"
      "</body></html>\n";
  FILE* out = std::fopen(page.c_str(), "we");
  if (!out) return "";
  const wxScopedCharBuffer bytes = html.utf8_str();
  const bool ok = std::fwrite(bytes.data(), 1, bytes.length(), out) == bytes.length();
  if (std::fclose(out) != 0 || !ok) return "";
  return wxFileName::FileNameToURL(wxFileName(wxString::FromUTF8(page.c_str())));
}

// Copying a file onto itself would empty it: that case copies nothing.
bool CopyMedium(const wxString& from, const wxString& to, std::string* reason, bool throughLink) {
  std::string ignored;
  if (!reason) reason = &ignored;
  if (wxFileName(from).SameAs(wxFileName(to))) {
    if (wxFileExists(from)) return true;
    *reason = SystemErrorText(ENOENT);
    return false;
  }
  const std::string source(from.utf8_str());
  return ReplaceMedium(
      to, [&](const std::string& temporary, std::string* why) { return CopyBytes(source, temporary, why); },
      reason, throughLink);
}

wxString CopyFailureMessage(const wxString& from, const wxString& to, const std::string& reason) {
  return wxString::Format("Can't copy %s to %s: %s", from, to, wxString::FromUTF8(reason.c_str()));
}
