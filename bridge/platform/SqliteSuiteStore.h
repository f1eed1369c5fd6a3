#pragma once

#include <boost/json/value.hpp>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zarn {

// App-group suites kept as SQLite databases, one file per suite name (see SuiteFileName) in
// one directory that every game of the maker on the device shares.
//
// Every operation opens its suite afresh and closes it before returning; no handle is kept.
// Several processes may read and write one suite at once: the database runs in WAL mode, a
// connection waits for a busy lock (up to kBusyTimeoutMs) instead of failing, and each write
// is one transaction that is on disk when the write returns. A value is kept as its JSON
// text; a key is compared byte for byte (it may hold any bytes, NUL included).
//
// An object of this class holds only the directory's path; it may be used from any thread.
class SqliteSuiteStore {
 public:
  // How long one operation waits for another process's lock before it fails.
  static constexpr int kBusyTimeoutMs = 10'000;
  // The folder, under the XDG data directory, that holds the suites when ZARN_APP_GROUP_DIR
  // is not set. Fixed, so that every game of the maker finds the same suites.
  static constexpr std::string_view kDefaultFolderName = "kolvari.zarn.app-group";

  // The suites' directory: ZARN_APP_GROUP_DIR when set and not empty; else kDefaultFolderName
  // under $XDG_DATA_HOME when that is an absolute path; else under ~/.local/share. None when
  // neither variable gives a directory (no HOME either).
  static std::optional<std::filesystem::path> defaultDirectory();

  // A store of the suites in `directory`, which need not exist yet.
  explicit SqliteSuiteStore(std::filesystem::path directory);

  // The value stored under `key` in suite `suite`. None when the name is empty, the suite
  // has no file or no such key, or the file cannot be read as a suite database (locked past
  // the time-out, corrupt, not a database at all). Throws when the stored text is not JSON.
  std::optional<boost::json::value> read(std::string_view suite, std::string_view key) const;

  // Stores `value` under `key` in suite `suite`, replacing what was there, in one
  // transaction that is durable when the call returns; creates the directory and the suite's
  // file when missing. An empty name writes nothing. Throws (std::runtime_error or
  // std::filesystem::filesystem_error) when the suite cannot be created, opened or written,
  // for instance when its file is corrupt or not a database; nothing is stored then.
  void write(std::string_view suite, std::string_view key, const boost::json::value& value) const;

  const std::filesystem::path& directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
};

}  // namespace zarn
