#include "src/zarn/FileUtility.h"

#include <fcntl.h>
#include <tovane/Completion.h>
#include <tovane/Engine.h>
#include <tovane/PluginRegistry.h>
#include <tovane/Utf8.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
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

// Writes `data` to a temporary file beside `target`, flushes it, renames it over `target`
// and flushes the directory, so `target` holds either its old or its new content.
bool replaceFile(const fs::path& target, const std::string& data) {
  static std::atomic<unsigned> counter{0};
  fs::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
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
  try {
    fs::path file = co_await _localFile(name);
    auto job = [file]() -> std::string {
      std::error_code ec;
      if (!fs::exists(file, ec)) return {};
      return readWhole(file);
    };
    std::string text = co_await tovane::runBlocking(std::move(job));
    if (!tovane::isValidUtf8(text)) co_return std::string();
    co_return text;
  } catch (...) {
    co_return std::string();
  }
}

}  // namespace zarn
