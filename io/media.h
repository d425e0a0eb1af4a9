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
//   in-use.lock        who holds the folder (Units::ClaimMediaFolder)
//
// MediaFileNames below is this list, for whoever must keep off these files.
//
// Saved tapes are files of the user's, anywhere on disk.
#pragma once

#include <string>
#include <vector>

// The names of the units' files in a media folder; the units make their
// paths from these and nothing else.
extern const char kReaderDeckName[];   // "card-reader.deck"
extern const char kPunchDeckName[];    // "card-punch.deck"
extern const char kMediaLockName[];    // "in-use.lock"
std::string DrumFileName(int drum);          // "drum-N.drum", drum 1..4
std::string ScratchTapeFileName(int tape);   // "scratch-N.tape", tape 1..4
// Every file of a media folder: each unit's medium and the lock file. A
// tool that must never write over a medium checks its outputs against
// these.
std::vector<std::string> MediaFileNames();

// The XDG rule: $XDG_DATA_HOME/701/io-components (an absolute
// XDG_DATA_HOME only), or ~/.local/share/701/io-components with ~ from HOME
// or else from the user's account. For the entry points only.
std::string DefaultMediaFolder();
// The user's data folder by the same rule ($XDG_DATA_HOME or
// ~/.local/share; "" when nothing names it). For the entry points only.
std::string UserDataFolder();

// Who holds `folder` as a media folder (a console or dravik-cli run, see
// Units::ClaimMediaFolder), as its in-use.lock names it ("dravik-cli (pid
// 1234)", or "another program"); "" when no process holds it. The tools
// ask before they write a file into a folder (FOLDER/NAME for
// MediaFolderHolderOf), so that they never write into a running program's
// media. A process that holds the claim itself is named too: ask only from
// one that holds none.
std::string MediaFolderHolder(const std::string& folder);
std::string MediaFolderHolderOf(const std::string& file);

// mkdir -p with mode 0777 (less the umask); true when the folder exists.
bool MakeFolders(const std::string& folder);

// Returns folder/name (name alone, in the working directory, when folder
// is empty) when that file is readable; otherwise "" with *error (when
// given) "Can't access image file PATH" naming the path looked at. What
// then happens is the entry point's choice: the console shows the message
// and does not start.
std::string ImageFilePath(const std::string& name, const std::string& folder = "",
                          std::string* error = nullptr);
