#pragma once

#include <tovane/Task.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zarn {

// The engine's persistent storage: whole UTF-8 text files in the app's documents
// directory, each stored as "tovane-" + its name. State is per engine.
class FileUtility {
 public:
  static constexpr const char* kPrefix = "tovane-";

  // Stores `data` as the file `name`. Start it without waiting; it never fails (a failure
  // is dropped silently). The file is replaced atomically: a temporary file in the same
  // directory is written, flushed to disk and renamed over the old one, so a crash or a
  // failed write leaves the old content whole. Writes of one name never overlap: a write
  // that arrives while one of the same name is under way waits, only the newest waiting
  // data is kept, and it is written as soon as the running write ends, so the data of the
  // last call always reaches the file.
  static tovane::Task<> writeData(std::string data, std::string name);

  // The whole text of the file `name`, or the empty text when it is missing, unreadable,
  // not UTF-8, or the documents directory cannot be found. Never fails.
  static tovane::Task<std::string> readData(std::string name);

  // Like readData, but tells a file that cannot be read apart from one with nothing stored,
  // in one look at the file: the empty text when the file is missing or empty, its text
  // when it is UTF-8, and none when it cannot be read, is not a regular file or not UTF-8,
  // or the documents directory cannot be found. Never fails.
  static tovane::Task<std::optional<std::string>> readStoredData(std::string name);

  // The documents directory, looked up through the runtime's plug-in at the first call and
  // kept after the first success ("Directory info:" is logged then). When it is first
  // found, the temporary files that writes killed midway left there are removed (only
  // those writeData names, and only once their writing process has ended). Throws when
  // the lookup fails; the next call asks again.
  static tovane::Task<std::filesystem::path> getTovaneDocumentDir();

  struct State {
    std::optional<std::filesystem::path> _documentDir;
    std::optional<std::filesystem::path> _appBaseDir;
    std::map<std::string, bool> _writeInProgress;
    // Newest data waiting for the running write of its name.
    std::map<std::string, std::string> _pendingWrites;
  };

 private:
  static tovane::Task<std::filesystem::path> _getAppBaseDir();
  static tovane::Task<std::string> _localPath();
  static tovane::Task<std::filesystem::path> _localFile(std::string name);
};

}  // namespace zarn
