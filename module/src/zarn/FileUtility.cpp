#include "src/zarn/FileUtility.h"

#include <fcntl.h>
#include <signal.h>
#include <tovane/Completion.h>
#include <tovane/Engine.h>
#include <tovane/PluginRegistry.h>
#include <tovane/Utf8.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "src/zarn/ZarnUtils.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

FileUtility::State& state() {
  return tovane::Engine::current().local<FileUtility::State>();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

constexpr std::string_view kTemporaryMark = ".tmp-";

// The temporary file that a write of `target` fills before renaming it over `target`:
// the target's name, ".tmp-", the writing process's id, "-" and a counter.
fs::path temporaryFor(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp +=
      std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return temp;
}

// `text` as a positive decimal number of at most `maxDigits` digits, nothing else.
std::optional<long> decimal(std::string_view text, std::size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The process that made `name`, when `name` is a temporary file name that temporaryFor
// gives for one of the engine's files ("tovane-" + name + ".tmp-<pid>-<counter>").
std::optional<pid_t> writerOf(std::string_view name) {
  const std::string_view prefix = FileUtility::kPrefix;
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (!name.starts_with(prefix) || mark == std::string_view::npos || mark <= prefix.size())
    return std::nullopt;
  const std::string_view tail = name.substr(mark + kTemporaryMark.size());
  const std::size_t dash = tail.find('-');
  if (dash == std::string_view::npos || !decimal(tail.substr(dash + 1), 10)) return std::nullopt;
  const std::optional<long> pid = decimal(tail.substr(0, dash), 9);
  if (!pid || *pid <= 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// Removes the temporary files that writers killed during a write left in `dir`. A file is
// taken only when its writer has ended: the files of a process still alive (this one
// included, whose other engines may be writing) are kept. Errors are ignored.
bool removeLeftovers(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::optional<pid_t> writer = writerOf(it->path().filename().string());
    if (!writer || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    if (fs::is_regular_file(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
  }
  return true;
}

// Writes `data` to a temporary file beside `target`, flushes it, renames it over `target`
// and flushes the directory, so `target` holds either its old or its new content.
bool replaceFile(const fs::path& target, const std::string& data) {
  const fs::path temp = temporaryFor(target);
  try {
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("open " + temp.string());
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      ssize_t n = ::write(out.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("write " + temp.string());
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::fsync(out.get()) != 0) fail("fsync " + temp.string());
    if (::close(out.release()) != 0) fail("close " + temp.string());
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename " + temp.string());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return content.str();
}

}  // namespace

tovane::Task<fs::path> FileUtility::getTovaneDocumentDir() {
  if (auto& dir = state()._documentDir) co_return *dir;
  fs::path dir = co_await tovane::lookupDocumentsDirectory();
  auto cleanUp = [dir] { return removeLeftovers(dir); };
  co_await tovane::runBlocking(std::move(cleanUp));
  ZarnUtils::printLog("Directory info:" + dir.string());
  state()._documentDir = dir;
  co_return dir;
}

tovane::Task<fs::path> FileUtility::_getAppBaseDir() {
  if (auto& dir = state()._appBaseDir) co_return *dir;
  fs::path dir = co_await getTovaneDocumentDir();
  state()._appBaseDir = dir;
  ZarnUtils::printLog("App Base Dir:" + dir.string());
  co_return dir;
}

tovane::Task<std::string> FileUtility::_localPath() {
  fs::path dir = co_await _getAppBaseDir();
  co_return dir.string();
}

tovane::Task<fs::path> FileUtility::_localFile(std::string name) {
  std::string dir = co_await _localPath();
  co_return fs::path(dir + "/" + kPrefix + name);
}

tovane::Task<> FileUtility::writeData(std::string data, std::string name) {
  try {
    fs::path file = co_await _localFile(name);
    auto& s = state();
    if (s._writeInProgress[name]) {
      s._pendingWrites[name] = std::move(data);
      co_return;
    }
    s._writeInProgress[name] = true;
    for (;;) {
      try {
        auto job = [file, data = std::move(data)] { return replaceFile(file, data); };
        co_await tovane::runBlocking(std::move(job));
      } catch (...) {
        // The old content stays whole; newer waiting data is still written below.
      }
      auto pending = s._pendingWrites.find(name);
      if (pending == s._pendingWrites.end()) break;
      data = std::move(pending->second);
      s._pendingWrites.erase(pending);
    }
    s._writeInProgress[name] = false;
  } catch (...) {
    // The directory could not be found: the write is dropped.
  }
}

tovane::Task<std::string> FileUtility::readData(std::string name) {
  std::optional<std::string> text = co_await readStoredData(std::move(name));
  co_return std::move(text).value_or(std::string());
}

tovane::Task<std::optional<std::string>> FileUtility::readStoredData(std::string name) {
  try {
    fs::path file = co_await _localFile(name);
    // Status and content in one job, so no write of the file can land between the two.
    auto job = [file]() -> std::optional<std::string> {
      std::error_code ec;
      const auto status = fs::status(file, ec);
      if (status.type() == fs::file_type::not_found) return std::string();
      if (ec || status.type() != fs::file_type::regular) return std::nullopt;
      return readWhole(file);
    };
    std::optional<std::string> text = co_await tovane::runBlocking(std::move(job));
    if (text && !tovane::isValidUtf8(*text)) co_return std::nullopt;
    co_return text;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace zarn
