// The hand-offs from the machine to the windows.
#include "gui/events.h"

#include <atomic>
#include <cstdio>

#include "core/log.h"
#include "gui/io_panel.h"
#include "gui/main.h"
#include "gui/seams.h"
#include "io/media.h"
#include "io/units.h"

wxDEFINE_EVENT(PrinterLineEvent, wxThreadEvent);
wxDEFINE_EVENT(LogFlushEvent, wxThreadEvent);
wxDEFINE_EVENT(CardCounterEvent, wxThreadEvent);

// One flush request in the queue is enough: the flush takes all the pending
// text. Cleared by the main window's handler.
std::atomic<bool> logFlushQueued{false};

namespace {

void RequestLogFlush() {
  MyFrame* frame = mainFrame;
  if (!frame || logFlushQueued.exchange(true)) return;
  wxQueueEvent(frame, new wxThreadEvent(LogFlushEvent));
}

void QueuePrintedLine(const std::string& line) {
  IOComponentsPanel* panel = ioPanel;
  if (!panel) return;
  auto* event = new wxThreadEvent(PrinterLineEvent);
  event->SetString(wxString::FromUTF8(line.c_str()));
  wxQueueEvent(panel, event);
}

void QueueCardCounter(uint32_t unitAddress, int cards) {
  IOComponentsPanel* panel = ioPanel;
  if (!panel) return;
  auto* event = new wxThreadEvent(CardCounterEvent);
  event->SetInt(static_cast<int>(unitAddress));
  event->SetExtraLong(cards);
  wxQueueEvent(panel, event);
}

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

void InstallMachineHooks() {
  SetLogFlushHook(RequestLogFlush);
  SetPrintedLineHook(QueuePrintedLine);
  SetCardCounterHook(QueueCardCounter);
  SetFatalHook(ShowFatal);
}
