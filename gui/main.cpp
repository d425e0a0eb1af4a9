// Program entry of the console.
#include <wx/wx.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dravik_version.h"
#include "gui/console_app.h"
#include "tools/data_dir.h"

wxIMPLEMENT_APP_NO_MAIN(ConsoleApp);

int main(int argc, char** argv) {
  // Answered without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("dravik %s\n", DRAVIK_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Usage: dravik [--version] [--help] [--debug] [FILE...]\n"
                  "The IBM 701 operator's console. Each FILE is opened as its menu item would:\n"
                  "an assembler source (.a, .txt) or a PL/0 program (.pl0) is assembled into\n"
                  "the card reader, a deck (.deck) loaded into it, a saved machine (.dravik)\n"
                  "opened.\n"
                  "\n"
                  "  --version    print the version and exit\n"
                  "  --help, -h   print this text and exit\n"
                  "  --debug      diagnostic lines on standard error\n"
                  "\n"
                  "The toolkit's own options (such as --display) are accepted as well.\n"
                  "See dravik(1).\n");
      return 0;
    }
  }

  // The shipped files, wherever the program and the working folder are.
  auto* app = new ConsoleApp;
  app->data = FindDataFolders();
  if (!app->data.found) {
    // The working folder stands in; a missing picture names its full path.
    std::fprintf(stderr, "dravik: no data folder (looked in %s); using the working folder\n",
                 app->data.searched.c_str());
    char here[4096];
    if (getcwd(here, sizeof here)) app->data.pictures = here;
  }
  wxApp::SetInstance(app);

  // Library assertion failures stay silent; informational messages show.
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  return wxEntry(argc, argv);
}
