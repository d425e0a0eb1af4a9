// The scripted demonstration behind `make screenshots`: when the
// environment names a folder in DRAVIK_SCREENSHOTS, the program powers on,
// assembles DRAVIK_DEMO_SOURCE into the card reader, presses LOAD, waits
// for the program's stop, saves a picture of each window there and ends.
#include "gui/demo.h"

#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/dcscreen.h>
#include <wx/filename.h>

#include <cstdio>
#include <cstdlib>

#include "core/run.h"
#include "gui/console.h"
#include "gui/io_panel.h"
#include "gui/log_frame.h"
#include "gui/main_frame.h"
#include "gui/operator_panel.h"
#include "gui/seams.h"

namespace {

wxString demoSource;

wxString ChooseDemoSource(wxWindow*, const wxString&, const wxString&, long, const wxString&) {
  return demoSource;
}

// Nobody is there to close a message box: it goes to standard error.
int ReportMessage(const wxString& message, const wxString&, long, wxWindow*) {
  std::fprintf(stderr, "%s\n", static_cast<const char*>(message.utf8_str()));
  return wxOK;
}

void Press(wxEvtHandler* target, int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  target->ProcessEvent(event);
}

class DemoDriver : public wxTimer {
 public:
  DemoDriver(Console& console, const wxString& folder) : console(console), folder(folder) {}
  void Notify() override {
    ++ticks;
    switch (step) {
      case 0:
        Press(console.Panel(), ID_PANEL_POWER_ON);
        step = 1;
        break;
      case 1:
        if (!demoSource.empty()) {
          gFileDialog = ChooseDemoSource;
          Press(console.ComponentsPanel(), ID_IO_ASSEMBLE);
        }
        step = 2;
        break;
      case 2:
        Press(console.Panel(), ID_PANEL_LOAD);
        step = 3;
        break;
      case 3:
        // Wait for the program's stop (at most about 20 s), then for the
        // lamps and the log to catch up.
        if (!WorkerActive(console.machine) || ticks > 200) {
          step = 4;
          settle = 0;
        }
        break;
      case 4:
        if (++settle < 5) break;
        Capture();
        Stop();
        console.frame->Close(true);
        break;
    }
  }

 private:
  void Capture() {
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // The whole display first: the windows as they stand, side by side.
    SaveArea(wxDisplay(0u).GetGeometry(), "screen.png");
    SaveWindow(console.frame, "panel.png");
    SaveWindow(console.components, "components.png");
    SaveWindow(console.log, "log.png");
  }
  void SaveWindow(wxTopLevelWindow* window, const char* name) {
    window->Raise();
    window->Update();
    wxYield();
    wxMilliSleep(200);
    wxYield();
    SaveArea(window->GetScreenRect(), name);
  }
  void SaveArea(const wxRect& area, const char* name) {
    wxBitmap picture(area.width, area.height);
    {
      wxScreenDC screen;
      wxMemoryDC memory(picture);
      memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
    }
    picture.SaveFile(folder + "/" + name, wxBITMAP_TYPE_PNG);
  }

  Console& console;
  wxString folder;
  int step = 0;
  int settle = 0;
  int ticks = 0;
};

}  // namespace

void StartDemoIfAsked(Console& console) {
  const char* folder = std::getenv("DRAVIK_SCREENSHOTS");
  if (!folder || !*folder) return;
  if (const char* source = std::getenv("DRAVIK_DEMO_SOURCE")) demoSource = wxString::FromUTF8(source);
  gMessageBox = ReportMessage;
  auto* driver = new DemoDriver(console, wxString::FromUTF8(folder));
  driver->Start(100);
}
