// Program entry of the console.
#include <wx/wx.h>

#include "gui/main.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
  // Library assertion failures stay silent; informational messages show.
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
