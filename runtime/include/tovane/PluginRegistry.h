#pragma once

// Plug-ins that give an engine platform services. The one plug-in is the lookup of the
// app's private documents directory.

#include <filesystem>
#include <memory>
#include <mutex>

#include "tovane/Task.h"

namespace tovane {

class Engine;

class DocumentsDirectoryPlugin {
 public:
  virtual ~DocumentsDirectoryPlugin() = default;
  // The app's private documents directory, created if missing. Runs on the main queue;
  // throws when there is none.
  virtual std::filesystem::path documentsDirectory() = 0;
};

// ZARN_DOCUMENTS_DIR when set; else "<program>/documents" under
// ${XDG_DATA_HOME:-$HOME/.local/share}, <program> being the running program's file name,
// so two games on one machine never share their files.
std::shared_ptr<DocumentsDirectoryPlugin> makeDefaultDocumentsDirectoryPlugin();

class PluginRegistry {
 public:
  // Thread-safe.
  void registerDocumentsDirectory(std::shared_ptr<DocumentsDirectoryPlugin> plugin);
  std::shared_ptr<DocumentsDirectoryPlugin> documentsDirectoryPlugin() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<DocumentsDirectoryPlugin> documents_;
};

// Registers the default plug-ins with `engine`.
void registerDefaultPlugins(Engine& engine);

// Asks the current engine's documents-directory plug-in, on the main queue, and resumes on
// the loop. Throws when no plug-in is registered or the plug-in fails.
Task<std::filesystem::path> lookupDocumentsDirectory();

}  // namespace tovane
