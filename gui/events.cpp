// The console's own event types and the fatal-message hook.
#include "gui/events.h"

#include <wx/app.h>

#include <cstdio>

#include "gui/seams.h"
#include "io/media.h"

wxDEFINE_EVENT(PrinterLineEvent, wxThreadEvent);
wxDEFINE_EVENT(LogFlushEvent, wxThreadEvent);
wxDEFINE_EVENT(CardCounterEvent, wxThreadEvent);

namespace {

// The process ends after this returns. Only the GUI thread may show a
// message box; a worker's fatal message goes to standard error.
void ShowFatal(const std::string& message) {
  if (wxIsMainThread() && wxTheApp) {
    ShowMessage(wxString::FromUTF8(message.c_str()));
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

}  // namespace

void InstallFatalHook() { SetFatalHook(ShowFatal); }
