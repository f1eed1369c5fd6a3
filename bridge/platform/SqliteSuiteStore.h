#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/SuiteLocked.h"
#include "platform/ZarnPlatform.h"

namespace zarn {

// App-group suites kept as SQLite databases, one file per suite name (see SuiteFileName) in
// one directory that every game of the maker on the device shares.
//
// Each suite is opened once, at its first use, and its connection is kept until the store
// goes. Several processes may read and write one suite at once: the database runs in WAL
// mode, so a read never waits for another process's write; an operation that finds the suite
// locked by another process waits for it for up to the busy time-out. Each write is one
// transaction that is on disk when the write returns (synchronous=FULL). Beside a suite's
// file SQLite keeps its "-wal" and "-shm" files. A value is kept as its JSON text; a key is
// compared byte for byte (it may hold any bytes, NUL included).
//
// Suite files never leave the directory: a suite's file is opened without following links,
// and a suite whose file, "-wal", "-shm" or "-journal" is a link (or anything but a plain
// file) is refused, which makes it a suite that cannot be opened. A suite file that is not a
// database or is malformed is kept aside under a name of its own ("<file>.damaged-<seconds>",
// with "-<n>" added when that name is taken) and a fresh suite takes its place, with one log
// line. A kept connection whose file was moved or removed by another process is opened again
// on the file now at the suite's name.
//
// The operations may be called from any thread; they run one at a time.
class SqliteSuiteStore {
 public:
  // How long an operation waits for other processes' locks before it gives up.
  static constexpr std::chrono::milliseconds kBusyTimeout{10'000};
  // The folder, under the XDG data directory, that holds the suites when ZARN_APP_GROUP_DIR
  // is not set. Fixed, so that every game of the maker finds the same suites.
  static constexpr std::string_view kDefaultFolderName = "kolvari.zarn.app-group";

  struct Options {
    std::chrono::milliseconds busyTimeout = kBusyTimeout;
    // Where the line about a damaged suite goes; empty: nowhere.
    std::function<void(std::string_view)> log;
  };

  // The suites' directory: ZARN_APP_GROUP_DIR when set and not empty; else kDefaultFolderName
  // under $XDG_DATA_HOME when that is an absolute path; else under ~/.local/share. None when
  // neither variable gives a directory (no HOME either).
  static std::optional<std::filesystem::path> defaultDirectory();

  // A store of the suites in `directory`, which need not exist yet.
  explicit SqliteSuiteStore(std::filesystem::path directory);
  SqliteSuiteStore(std::filesystem::path directory, Options options);
  ~SqliteSuiteStore();
  SqliteSuiteStore(const SqliteSuiteStore&) = delete;
  SqliteSuiteStore& operator=(const SqliteSuiteStore&) = delete;

  // The values under `keys` in suite `suite`, read in one transaction (one snapshot): one
  // element per key, none where the key has no value; every element none when the name is
  // empty or the suite has no file (nothing is created). None as a whole when the suite
  // cannot be read: refused, locked past the busy time-out, or failing otherwise. A damaged
  // suite is set aside as described above and reads as a suite without entries. Throws when a
  // stored text is not JSON.
  std::optional<SuiteValues> read(std::string_view suite, std::span<const std::string> keys) const;
  // The value under one key; none also when the suite cannot be read.
  std::optional<boost::json::value> read(std::string_view suite, std::string_view key) const;

  // Stores `value` under `key` in suite `suite`, replacing what was there, in one
  // transaction that is durable when the call returns; creates the directory and the suite's
  // file when missing. An empty name writes nothing. A damaged suite is set aside and the
  // value stored in a fresh one. Throws SuiteLocked when another process held the suite's
  // lock past the busy time-out; std::runtime_error or std::filesystem::filesystem_error
  // when the suite cannot be created, opened (refused included) or written. Nothing is
  // stored when it throws.
  void write(std::string_view suite, std::string_view key, const boost::json::value& value) const;

  const std::filesystem::path& directory() const { return directory_; }

 private:
  struct Suite;
  // The kept connection of the suite in file `name`, opened (and `create`d) when needed;
  // null when there is no such file and `create` is false. Throws when it cannot be opened.
  Suite* connection(const std::string& name, bool create) const;
  // Sets the damaged file `name` aside (unless another process already did) and drops its
  // connection.
  void setAside(const std::string& name, std::string_view reason) const;

  std::filesystem::path directory_;
  Options options_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::unique_ptr<Suite>, std::less<>> suites_;
};

}  // namespace zarn
