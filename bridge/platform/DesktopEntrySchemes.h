#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// Answers whether an installed application handles a URL scheme, the way a freedesktop
// desktop reads it: an application's desktop entry (a "*.desktop" file under an
// "applications" folder of the XDG data directories) lists "x-scheme-handler/<scheme>" among
// the MimeType values of its [Desktop Entry] group. The files are read directly; no tool is
// run.
class DesktopEntrySchemes {
 public:
  // The most bytes read of one desktop entry; a larger file is passed over. Real entries
  // hold a few KiB.
  static constexpr std::size_t kMaxEntryBytes = 1024 * 1024;

  // The applications folders in order of precedence: $XDG_DATA_HOME/applications (default
  // ~/.local/share/applications), then "applications" under each folder of $XDG_DATA_DIRS
  // (default /usr/local/share:/usr/share). Relative paths in the variables are ignored.
  static std::vector<std::filesystem::path> applicationFolders();

  // Reads the entries of `folders`, the first in order of precedence.
  explicit DesktopEntrySchemes(std::vector<std::filesystem::path> folders);

  // True when `scheme` is a URI scheme (a letter, then letters, digits, "+", "-" or ".") and
  // an entry lists its handler type, letter case ignored. An entry is found by its desktop
  // file id (its path below the folder, "/" read as "-"); where two folders hold the same id
  // only the earlier one counts, and an entry with Hidden=true counts as absent. Folders or
  // files that cannot be read, and files over kMaxEntryBytes, are passed over. Links are
  // followed; the size that counts is that of the file opened.
  bool handles(std::string_view scheme) const;

  // The MimeType values of the [Desktop Entry] group of a desktop entry's text, unescaped
  // ("\s", "\n", "\t", "\r", "\\", "\;"); empty when the group has Hidden=true.
  static std::vector<std::string> mimeTypes(std::string_view entry);

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace zarn
