// The media folder and the picture check.
//
// The media folder is a value: the entry points (the console, dravik-cli)
// work it out once at start-up, from the XDG rule or their own option, and
// hand it to the machine's units (io/units.h). Nothing else reads the
// environment for it. The files in it:
//
//   card-reader.deck   the card reader's deck
//   card-punch.deck    the card punch's deck
//   drum-N.drum        drum N (1..4), address 127 + N
//   scratch-N.tape     scratch tape N (1..4), when mounted as scratch
//
// Saved tapes are files of the user's, anywhere on disk.
#pragma once

#include <string>

// The XDG rule: $XDG_DATA_HOME/701/io-components (an absolute
// XDG_DATA_HOME only), or ~/.local/share/701/io-components with ~ from HOME
// or else from the user's account. For the entry points only.
std::string DefaultMediaFolder();
// The user's data folder by the same rule ($XDG_DATA_HOME or
// ~/.local/share; "" when nothing names it). For the entry points only.
std::string UserDataFolder();

// mkdir -p with mode 0777 (less the umask); true when the folder exists.
bool MakeFolders(const std::string& folder);

// Returns folder/name (name alone, in the working directory, when folder
// is empty) when that file is accessible; otherwise a fatal "Can't access
// image file %s" naming the path looked at.
std::string ImageFilePath(const std::string& name, const std::string& folder = "");

// Fatal failures ("Can't create folder: %s", "Can't access image file %s"):
// the hook shows the message (the GUI: a message box); then the process
// exits with status 1. Without a hook the message goes to standard error.
// The hook may be called on the worker thread when a unit's first selection
// during a run makes the media folder and the units have no
// onMediaFolderError (the headless tool); the console sets one, so that a
// run only stops. An application-wide setting, made once at start-up.
using FatalHook = void (*)(const std::string& message);
void SetFatalHook(FatalHook hook);
[[noreturn]] void FatalError(const std::string& message);
