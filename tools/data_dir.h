// Where the console and dravik-cli find their shipped files: the pictures,
// the manual and the keypunch page, the run-time library and the examples.
//
// Looked up once, by the program's entry points (the console's start-up,
// dravik-cli's main), which hand the folders on to whatever needs them;
// nothing below them reads the environment for these. In order:
//
//   1. $DRAVIK_DATA_DIR, when set and not empty, taken as it stands;
//   2. <dir of the executable>/share/dravik: a build tree, where the build
//      links the source tree's assets/, runtime/ and examples/ into place;
//   3. <dir of the executable>/../share/dravik: an installed program
//      (PREFIX/bin and PREFIX/share/dravik), wherever PREFIX is, so that a
//      relocated or DESTDIR install finds its own files.
//
// The executable's folder comes from /proc/self/exe, so the working folder
// plays no part. $DRAVIK_LIBRARY, when set and not empty, still names the
// run-time library folder, over the one found here.
#pragma once

#include <string>

struct DataFolders {
  std::string pictures;   // the unit and knob pictures, manual/, keypunch/
  std::string runtime;    // the run-time library (*.a) for `incl`
  std::string examples;   // the example programs
  std::string searched;   // the places looked at, for messages; "" when found
  bool found = false;
};

// The inputs of the lookup, so that it can be tried without touching the
// process: the two variables' values (null when unset) and the path of the
// executable.
struct DataLookup {
  const char* dataDir = nullptr;   // $DRAVIK_DATA_DIR
  const char* library = nullptr;   // $DRAVIK_LIBRARY
  std::string executable;          // absolute path of the running program
};

DataFolders FindDataFolders(const DataLookup& lookup);

// The lookup for this process: the environment and /proc/self/exe. For the
// entry points only.
DataFolders FindDataFolders();
