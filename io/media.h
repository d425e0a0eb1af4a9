// The media folder, the tape mount table and the picture check.
#pragma once

#include <array>
#include <string>

// Unit number to media file path (see the table in media.cpp). Creates the
// media folder on every call when missing. Takes machine access around
// `tapePaths`.
//   1..4 (scratch tape n): create = true unmounts the unit, then makes and
//                          mounts the scratch file,
//                          create = false unmounts the unit (returns "").
//   128..131 drums, 1024 punch, 2048 reader: fixed file names.
//   256..259: create = true mounts `given`; false returns the mounted path.
//   512 and anything else: "".
std::string MediaPath(unsigned unit, bool create = false, const std::string& given = "");

// The folder itself: $XDG_DATA_HOME/701/io-components (an absolute
// XDG_DATA_HOME only), or ~/.local/share/701/io-components with ~ from HOME
// or else from the user's account.
std::string MediaFolder();

// Per tape unit, the mounted file's path or "".
extern std::array<std::string, 4> tapePaths;

// Returns folder/name (name alone, in the working directory, when folder
// is empty) when that file is accessible; otherwise a fatal "Can't access
// image file %s" naming the path looked at.
std::string ImageFilePath(const std::string& name, const std::string& folder = "");

// Fatal failures ("Can't create folder: %s", "Can't access image file %s"):
// the hook shows the message (the GUI: a message box); then the process
// exits with status 1. Without a hook the message goes to standard error.
// The hook may be called on the worker thread: a unit's first selection
// during a run resolves the media folder.
using FatalHook = void (*)(const std::string& message);
void SetFatalHook(FatalHook hook);
[[noreturn]] void FatalError(const std::string& message);
