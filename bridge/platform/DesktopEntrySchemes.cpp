#include "platform/DesktopEntrySchemes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace zarn {
namespace {

constexpr std::string_view kBlank = " \t";

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool isScheme(std::string_view scheme) {
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (scheme.empty() || !alpha(scheme.front())) return false;
  for (char c : scheme) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Splits a desktop entry string list at unescaped ";" and resolves its escapes.
std::vector<std::string> stringList(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  auto finish = [&] {
    if (auto kept = trim(item); !kept.empty()) items.emplace_back(kept);
    item.clear();
  };
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == ';') {
      finish();
    } else if (c == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      switch (next) {
        case 's':
          item.push_back(' ');
          break;
        case 'n':
          item.push_back('\n');
          break;
        case 't':
          item.push_back('\t');
          break;
        case 'r':
          item.push_back('\r');
          break;
        case '\\':
          item.push_back('\\');
          break;
        case ';':
          item.push_back(';');
          break;
        default:
          item.push_back('\\');
          item.push_back(next);
      }
    } else {
      item.push_back(c);
    }
  }
  finish();
  return items;
}

// The whole text of a regular file of at most `bound` bytes; none for anything else. The
// size is taken from the opened file, and no more than `bound` bytes are read even when the
// file grows meanwhile. Links are followed: desktop entries are outside input that may be
// links. Non-blocking, so a FIFO put in place of the file cannot stall the open.
std::optional<std::string> readBounded(const fs::path& file, std::size_t bound) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > bound) return std::nullopt;
  // One byte more than the bound tells a file that has grown past it.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ::ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled > bound) return std::nullopt;
    if (filled == text.size()) text.resize(std::min(bound + 1, text.size() * 2));
  }
  text.resize(filled);
  return text;
}

// The desktop file id of `file` below `folder`: the relative path with "/" read as "-".
std::string desktopFileId(const fs::path& folder, const fs::path& file) {
  std::string id = file.lexically_relative(folder).generic_string();
  for (char& c : id) {
    if (c == '/') c = '-';
  }
  return id;
}

}  // namespace

std::vector<fs::path> DesktopEntrySchemes::applicationFolders() {
  std::vector<fs::path> folders;
  if (const char* dataHome = std::getenv("XDG_DATA_HOME");
      dataHome != nullptr && *dataHome == '/') {
    folders.push_back(fs::path(dataHome) / "applications");
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back(fs::path(home) / ".local" / "share" / "applications");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs =
      (dataDirs != nullptr && *dataDirs != '\0') ? dataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') folders.push_back(fs::path(dir) / "applications");
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return folders;
}

DesktopEntrySchemes::DesktopEntrySchemes(std::vector<fs::path> folders)
    : folders_(std::move(folders)) {}

std::vector<std::string> DesktopEntrySchemes::mimeTypes(std::string_view entry) {
  std::vector<std::string> types;
  bool inMainGroup = false;
  bool hidden = false;
  while (!entry.empty()) {
    auto end = entry.find('\n');
    std::string_view line = entry.substr(0, end);
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    auto equals = line.find('=');
    if (!inMainGroup || equals == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, equals));
    std::string_view value = trim(line.substr(equals + 1));
    if (key == "MimeType") {
      types = stringList(value);
    } else if (key == "Hidden") {
      hidden = value == "true";
    }
  }
  if (hidden) types.clear();
  return types;
}

bool DesktopEntrySchemes::handles(std::string_view scheme) const {
  if (!isScheme(scheme)) return false;
  const std::string wanted = "x-scheme-handler/" + lowered(scheme);
  std::set<std::string> seenIds;
  for (const fs::path& folder : folders_) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& file = it->path();
      std::error_code typeError;
      if (file.extension() != ".desktop" || !it->is_regular_file(typeError)) continue;
      if (!seenIds.insert(desktopFileId(folder, file)).second) continue;
      auto text = readBounded(file, kMaxEntryBytes);
      if (!text) continue;
      for (const std::string& type : mimeTypes(*text)) {
        if (lowered(type) == wanted) return true;
      }
    }
  }
  return false;
}

}  // namespace zarn
