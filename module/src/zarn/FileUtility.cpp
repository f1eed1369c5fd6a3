#include "src/zarn/FileUtility.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <tovane/Engine.h>
#include <tovane/PluginRegistry.h>
#include <tovane/Utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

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
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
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
constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kSetAsideMark = ".unreadable-";
// A temporary file of an older version that has not changed for this long has no writer.
constexpr std::time_t kLegacyLeftoverAge = 10 * 60;

// The temporary name a write of `target` links its data to before renaming it over
// `target`: the target's name, ".tmp-" and 16 random hexadecimal digits.
fs::path randomTemporaryFor(const fs::path& target) {
  unsigned char bytes[kRandomDigits / 2];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("getrandom");
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix(kTemporaryMark);
  for (unsigned char b : bytes) {
    suffix.push_back(kHex[b >> 4]);
    suffix.push_back(kHex[b & 15]);
  }
  fs::path temp = target;
  temp += suffix;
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

// What a name in the documents directory is to the leftover clean-up.
struct Leftover {
  // This version's temporary name ("tovane-" + name + ".tmp-" + 16 hexadecimal digits),
  // whose writer holds a lock on it while it writes.
  bool locked = false;
  // An older version's name ("tovane-" + name + ".tmp-<pid>-<counter>") and its writer.
  std::optional<pid_t> legacyWriter;
};

std::optional<Leftover> leftoverKind(std::string_view name) {
  const std::string_view prefix = FileUtility::kPrefix;
  const std::size_t mark = name.rfind(kTemporaryMark);
  if (!name.starts_with(prefix) || mark == std::string_view::npos || mark <= prefix.size())
    return std::nullopt;
  const std::string_view tail = name.substr(mark + kTemporaryMark.size());
  if (tail.size() == kRandomDigits &&
      tail.find_first_not_of("0123456789abcdef") == std::string_view::npos)
    return Leftover{.locked = true, .legacyWriter = std::nullopt};
  const std::size_t dash = tail.find('-');
  if (dash == std::string_view::npos || !decimal(tail.substr(dash + 1), 10)) return std::nullopt;
  const std::optional<long> pid = decimal(tail.substr(0, dash), 9);
  if (!pid || *pid <= 0) return std::nullopt;
  return Leftover{.locked = false, .legacyWriter = static_cast<pid_t>(*pid)};
}

// Removes the temporary files that writers killed during a write left in `dir`. A file is
// taken only when no writer holds its lock; an older version's file (whose writer took no
// lock) only when its writer has also ended or it has not changed for a long time. Links,
// directories and other kinds of files are left alone. Errors are ignored.
bool removeLeftovers(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const fs::path path = it->path();
    const std::optional<Leftover> kind = leftoverKind(path.filename().string());
    if (!kind) continue;
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (kind->legacyWriter) {
      const bool ended = ::kill(*kind->legacyWriter, 0) != 0 && errno == ESRCH;
      const bool stale = std::time(nullptr) - opened.st_mtime >= kLegacyLeftoverAge;
      if (!ended && !stale) continue;
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino)
      continue;
    ::unlink(path.c_str());
  }
  return true;
}

void injectFault(const FileUtility::WriteFault* fault, FileUtility::WriteStep step,
                 std::string_view name, const std::string& what) {
  if (fault == nullptr || !*fault) return;
  if (const int error = (*fault)(step, name)) {
    errno = error;
    fail(what);
  }
}

// Whether unnamed temporary files can be given a name here; cleared at the first sign that
// they cannot (no /proc/self/fd, a link through it refused).
std::atomic<bool> canNameUnnamed{true};

// A new file for the data of `target`, locked for as long as it is open. An unnamed file
// in the target's directory where the file system offers one (`named` stays empty); else a
// new file under a random name (`named`) that is created and never opened when it exists.
Fd openTemporary(const fs::path& target, fs::path& named, const FileUtility::WriteFault* fault,
                 std::string_view name) {
  const fs::path dir = target.parent_path();
  const int injected =
      fault != nullptr && *fault ? (*fault)(FileUtility::WriteStep::kOpenTemporary, name) : 0;
  // An unnamed file is given its name through /proc/self/fd: without it, take a named one.
  if (injected == 0 && canNameUnnamed.load() && ::access("/proc/self/fd", X_OK) != 0)
    canNameUnnamed.store(false);
  int fd = -1;
  int error = injected != 0 ? injected : EOPNOTSUPP;
  if (injected == 0 && canNameUnnamed.load()) {
    fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) error = errno;
  }
  if (fd < 0 && error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
    errno = error;
    fail("open temporary in " + dir.string());
  }
  for (int attempt = 0; fd < 0; ++attempt) {
    // `named` holds only a name this write created, so a failure never removes another's.
    const fs::path candidate = randomTemporaryFor(target);
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) named = candidate;
    if (fd < 0 && (errno != EEXIST || attempt >= 16))
      fail("create temporary for " + target.string());
  }
  Fd out(fd);
  if (::flock(out.get(), LOCK_EX) != 0) fail("lock temporary for " + target.string());
  return out;
}

// Writes `data` to a new temporary file beside `target`, flushes it, renames it over
// `target` and flushes the directory, so `target` holds either its old or its new content.
// No existing name or link is opened on the way.
void replaceFile(const fs::path& target, const std::string& data,
                 const FileUtility::WriteFault* fault, std::string_view name) {
  fs::path named;
  try {
    Fd out = openTemporary(target, named, fault, name);
    injectFault(fault, FileUtility::WriteStep::kWrite, name, "write " + target.string());
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
      ssize_t n = ::write(out.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("write " + target.string());
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (::fsync(out.get()) != 0) fail("fsync " + target.string());
    for (int attempt = 0; named.empty(); ++attempt) {
      const fs::path link = randomTemporaryFor(target);
      const std::string self = "/proc/self/fd/" + std::to_string(out.get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named = link;
      } else if (errno != EEXIST || attempt >= 16) {
        // This write fails (and a save is tried again); later ones take a named file.
        if (errno != EEXIST) canNameUnnamed.store(false);
        fail("link " + link.string());
      }
    }
    if (::rename(named.c_str(), target.c_str()) != 0) fail("rename " + named.string());
    named.clear();
    // The lock goes with the last descriptor, after the file stands under its name.
    if (::close(out.release()) != 0) fail("close " + target.string());
  } catch (...) {
    if (!named.empty()) ::unlink(named.c_str());
    throw;
  }
  Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// One look at a stored file, without following a link.
struct Stored {
  // kUnreadable: what the file holds cannot be taken (not a regular file, a link, too large,
  // not UTF-8). kFailed: the look itself failed (no descriptors, no memory, no right, an I/O
  // error), which says nothing of the content.
  enum Kind { kMissing, kText, kUnreadable, kFailed } kind;
  std::string text;
};

// The file's whole text when it is a regular UTF-8 file of at most kMaxFileSize bytes. Its
// size is taken from the opened file before anything is read, so a larger one costs nothing.
Stored readBounded(const fs::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) {
    if (errno == ENOENT) return {Stored::kMissing, {}};
    return {errno == ELOOP || errno == ENXIO ? Stored::kUnreadable : Stored::kFailed, {}};
  }
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return {Stored::kFailed, {}};
  if (!S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uintmax_t>(st.st_size) > FileUtility::kMaxFileSize)
    return {Stored::kUnreadable, {}};
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(in.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {Stored::kFailed, {}};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // A file that grew while it was read is taken as unreadable rather than read on.
  char more = 0;
  ssize_t extra = 0;
  do {
    extra = ::read(in.get(), &more, 1);
  } while (extra < 0 && errno == EINTR);
  if (extra != 0 || !tovane::isValidUtf8(text)) return {Stored::kUnreadable, {}};
  return {Stored::kText, std::move(text)};
}

// The numbers N of the names `base` + N in `dir`, newest first.
std::vector<std::pair<long, fs::path>> setAsideCopies(const fs::path& dir,
                                                      const std::string& base) {
  std::vector<std::pair<long, fs::path>> copies;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(base)) continue;
    if (const auto seconds = decimal(std::string_view(name).substr(base.size()), 18))
      copies.emplace_back(*seconds, it->path());
  }
  std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a > b; });
  return copies;
}

// Renames the file `name` in `dir` to name + ".unreadable-" + seconds, never over an
// existing name, and removes all but the newest kSetAsideKept of those names. The new name
// without the prefix, or empty when the file could not be moved.
std::string setAside(const fs::path& dir, const std::string& name) {
  const fs::path from = dir / (FileUtility::kPrefix + name);
  const std::string base = std::string(FileUtility::kPrefix) + name + std::string(kSetAsideMark);
  const std::int64_t now = ZarnUtils::getCurrentTimestamp();
  for (std::int64_t second = now; second < now + 8; ++second) {
    const std::string aside = name + std::string(kSetAsideMark) + std::to_string(second);
    const fs::path to = dir / (FileUtility::kPrefix + aside);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    // The copy just made is always kept (a clock set back gives it the smallest number),
    // and only plain files are removed.
    const auto copies = setAsideCopies(dir, base);
    std::size_t kept = 1;
    for (const auto& copy : copies) {
      if (copy.second == to) continue;
      std::error_code ignored;
      if (kept < FileUtility::kSetAsideKept) {
        ++kept;
      } else if (fs::is_regular_file(fs::symlink_status(copy.second, ignored))) {
        fs::remove(copy.second, ignored);
      }
    }
    return aside;
  }
  return {};
}

// The data a write of `name` is writing or waits to write, newest first; null when none.
const std::string* newestUnwritten(const std::string& name) {
  auto& writes = state()._writeInProgress;
  const auto found = writes.find(name);
  if (found == writes.end()) return nullptr;
  if (found->second.pending) return &*found->second.pending;
  return found->second.writing.get();
}

}  // namespace

void FileUtility::setWriteFault(WriteFault fault) {
  state()._writeFault = fault ? std::make_shared<const WriteFault>(std::move(fault)) : nullptr;
}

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

tovane::Task<FileUtility::WriteResult> FileUtility::writeData(std::string data, std::string name) {
  try {
    Writes& writes = state()._writeInProgress[name];
    writes.pending = std::move(data);
    auto wait = [&writes, name](tovane::Resolver<WriteResult> done) {
      writes.waiting.push_back(std::move(done));
      if (!writes.inProgress) tovane::spawn(_drain(name));
    };
    co_return co_await tovane::waitFor<WriteResult>(std::move(wait));
  } catch (const std::exception& e) {
    co_return WriteResult{.written = false, .failure = e.what()};
  }
}

tovane::Task<> FileUtility::_drain(std::string name) {
  Writes& writes = state()._writeInProgress[name];
  writes.inProgress = true;
  while (writes.pending) {
    std::vector<tovane::Resolver<WriteResult>> batch = std::exchange(writes.waiting, {});
    writes.writing = std::make_shared<const std::string>(std::move(*writes.pending));
    writes.pending.reset();
    WriteResult result;
    try {
      const fs::path file = co_await _localFile(name);
      auto job = [file, data = writes.writing, fault = state()._writeFault, name] {
        replaceFile(file, *data, fault.get(), name);
        return true;
      };
      result.written = co_await tovane::runBlocking(std::move(job));
    } catch (const std::exception& e) {
      result.failure = e.what();
    }
    writes.writing.reset();
    for (const auto& done : batch) done.resolve(result);
  }
  writes.inProgress = false;
}

tovane::Task<std::string> FileUtility::readData(std::string name) {
  std::optional<std::string> text = co_await readStoredData(std::move(name));
  co_return std::move(text).value_or(std::string());
}

tovane::Task<std::optional<std::string>> FileUtility::readStoredData(std::string name) {
  if (const std::string* newest = newestUnwritten(name)) co_return *newest;
  try {
    fs::path file = co_await _localFile(name);
    // Kind and content in one job, so no write of the file can land between the two.
    auto job = [file]() -> std::optional<std::string> {
      Stored stored = readBounded(file);
      if (stored.kind == Stored::kUnreadable || stored.kind == Stored::kFailed) return std::nullopt;
      return std::move(stored.text);
    };
    co_return co_await tovane::runBlocking(std::move(job));
  } catch (...) {
    co_return std::nullopt;
  }
}

tovane::Task<FileUtility::CheckedRead> FileUtility::readOrSetAside(
    std::string name, std::function<bool(std::string_view)> accepts) {
  if (const std::string* newest = newestUnwritten(name))
    co_return CheckedRead{.text = *newest, .setAsideAs = {}};
  const fs::path dir = co_await _getAppBaseDir();
  auto job = [dir, name, accepts = std::move(accepts)] {
    Stored stored = readBounded(dir / (kPrefix + name));
    if (stored.kind == Stored::kMissing)
      return CheckedRead{.text = std::string(), .setAsideAs = {}};
    // A look that failed is no verdict on the file: it is kept, neither moved nor written.
    if (stored.kind == Stored::kFailed) return CheckedRead{.text = std::nullopt, .setAsideAs = {}};
    if (stored.kind == Stored::kText && (stored.text.empty() || accepts(stored.text)))
      return CheckedRead{.text = std::move(stored.text), .setAsideAs = {}};
    return CheckedRead{.text = std::nullopt, .setAsideAs = setAside(dir, name)};
  };
  co_return co_await tovane::runBlocking(std::move(job));
}

}  // namespace zarn
