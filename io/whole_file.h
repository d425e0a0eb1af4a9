// Files read and written whole: the saved machine, the settings file, the
// media files an operator's act writes at once.
//
// WriteWholeFile puts the text into a new file beside the target, makes it
// reach the disk (fsync), and renames it over the target, so that the old
// file stays whole until the new one is. The new file takes the old one's
// permission bits (a new file: 0666 less the umask). A target that is a
// symbolic link keeps its link: the file it names gets the new text. A
// folder, a device or a FIFO is refused, never opened.
//
// ReadWholeFile takes a regular file up to a stated size: a larger one is
// refused with a message, before its bytes are held; nothing blocks (a
// FIFO is refused at once).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// "" or the reason ("it is a folder", "No space left on device").
std::string WriteWholeFile(const std::string& path, const std::string& text);

// The same for a file too large to hold: `write` fills the new file, named
// by its path (it exists, empty, with the old file's mode), and returns ""
// or the reason; the new file then takes the old one's place. With
// `throughLink` false a symbolic link at `path` is itself replaced.
std::string ReplaceFileWith(const std::string& path,
                            const std::function<std::string(const std::string& temporary)>& write,
                            bool throughLink = true);

// Why WriteWholeFile could not write `path`, looked at beforehand: its
// folder missing or not a folder, or `path` a folder, device or FIFO
// ("" when nothing is in the way).
std::string WholeFileTargetProblem(const std::string& path);

// "" or the reason; *text gets the file's bytes. `limit` is in bytes; past
// it the reason is "larger than N MB" (or KB for small limits).
// `errorNumber`, when given, gets the errno of a failed open (ENOENT: no
// such file), else 0.
std::string ReadWholeFile(const std::string& path, size_t limit, std::string* text,
                          int* errorNumber = nullptr);

// A size for a message: "4 MB", "640 KB", "12 bytes".
std::string SizeText(size_t bytes);
