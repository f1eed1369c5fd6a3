/*
 * Finds the documents directory from the environment and lets a coroutine on an engine ask for it.
 * The registry keeps one plug-in behind a mutex, and registering again replaces it. A lookup notes
 * the current engine, posts the question to the main queue and resumes with the path or the error
 * that the plug-in threw there.
 */
#include "tovane/PluginRegistry.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "tovane/Completion.h"
#include "tovane/Engine.h"
#include "tovane/MainQueue.h"

namespace fs = std::filesystem;

namespace tovane {
namespace {

std::string programName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string name = ec ? std::string() : exe.filename().string();
  // An unreadable link and a path without a file name both end in the fixed fallback.
  return name.empty() ? std::string("tovane-app") : name;
}

class DefaultDocumentsDirectory : public DocumentsDirectoryPlugin {
 public:
  fs::path documentsDirectory() override {
    fs::path dir;
    // An empty variable counts as unset, here and below. The explicit directory is used as given;
    // otherwise XDG_DATA_HOME=/data and a program named game give /data/game/documents.
    if (const char* explicitDir = std::getenv("ZARN_DOCUMENTS_DIR"); explicitDir && *explicitDir) {
      dir = explicitDir;
    } else {
      fs::path base;
      if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
      } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".local" / "share";
      } else {
        throw std::runtime_error("no documents directory: neither XDG_DATA_HOME nor HOME is set");
      }
      dir = base / programName() / "documents";
    }
    fs::create_directories(dir);
    if (!fs::is_directory(dir)) throw std::runtime_error("not a directory: " + dir.string());
    return dir;
  }
};

}  // namespace

std::shared_ptr<DocumentsDirectoryPlugin> makeDefaultDocumentsDirectoryPlugin() {
  return std::make_shared<DefaultDocumentsDirectory>();
}

void PluginRegistry::registerDocumentsDirectory(std::shared_ptr<DocumentsDirectoryPlugin> plugin) {
  std::lock_guard lock(mutex_);
  documents_ = std::move(plugin);
}

std::shared_ptr<DocumentsDirectoryPlugin> PluginRegistry::documentsDirectoryPlugin() const {
  std::lock_guard lock(mutex_);
  return documents_;
}

void registerDefaultPlugins(Engine& engine) {
  engine.plugins().registerDocumentsDirectory(makeDefaultDocumentsDirectoryPlugin());
}

Task<fs::path> lookupDocumentsDirectory() {
  // Read before posting, because the posted operation runs on the main queue and not in this
  // engine's context.
  Engine* engine = &Engine::current();
  auto ask = [engine](Resolver<fs::path> r) {
    MainQueue::instance().post([engine, r] {
      try {
        auto plugin = engine->plugins().documentsDirectoryPlugin();
        if (!plugin) throw std::runtime_error("no documents-directory plug-in registered");
        r.resolve(plugin->documentsDirectory());
      } catch (...) {
        // Carries the failure to the awaiting coroutine instead of letting it escape into the main
        // queue.
        r.reject(std::current_exception());
      }
    });
  };
  co_return co_await waitFor<fs::path>(std::move(ask));
}

}  // namespace tovane
