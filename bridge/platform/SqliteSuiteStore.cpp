#include "platform/SqliteSuiteStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/SuiteFileName.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// A failure reported by SQLite, with its primary result code.
class SqliteFailure : public std::runtime_error {
 public:
  SqliteFailure(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  bool busy() const { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }
  bool damaged() const { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }
  int code;
};

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

[[noreturn]] void fail(sqlite3* db, std::string_view step) {
  const int code = db != nullptr ? sqlite3_extended_errcode(db) & 0xFF : SQLITE_NOMEM;
  throw SqliteFailure(code, "app-group suite: " + std::string(step) + ": " +
                                (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) fail(db, "prepare");
  return statement;
}

// Runs a prepared statement to its end (rows it gives are ignored) and resets it.
void run(sqlite3* db, sqlite3_stmt* statement, std::string_view what) {
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) fail(db, what);
}

void run(sqlite3* db, std::string_view sql) {
  Statement statement = prepare(db, sql);
  run(db, statement.get(), sql);
}

void bindKey(sqlite3* db, sqlite3_stmt* statement, std::string_view key) {
  // A blob, so that keys with NUL bytes are compared whole.
  if (sqlite3_bind_blob64(statement, 1, key.empty() ? "" : key.data(), key.size(), SQLITE_STATIC) !=
      SQLITE_OK) {
    fail(db, "bind key");
  }
}

constexpr std::string_view kSelect = "SELECT value FROM entries WHERE key = ?1";
constexpr std::string_view kCreate =
    "CREATE TABLE IF NOT EXISTS entries(key BLOB PRIMARY KEY NOT NULL, value TEXT NOT NULL)";
constexpr std::string_view kUpsert =
    "INSERT INTO entries(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The files SQLite keeps beside a suite's file.
constexpr std::string_view kBesideSuffixes[] = {"-wal", "-shm", "-journal"};

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What is at `path`, without following a link: none when nothing is there.
std::optional<struct stat> lookAt(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

std::optional<FileIdentity> identityOf(const fs::path& path) {
  auto st = lookAt(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return FileIdentity{st->st_dev, st->st_ino};
}

// Throws unless the suite's file and the files beside it are plain files or absent. A hard
// link counts as a link: its content is a file's elsewhere too.
void refuseLinks(const fs::path& file) {
  auto check = [](const fs::path& path) {
    if (auto st = lookAt(path); st && (!S_ISREG(st->st_mode) || st->st_nlink > 1))
      throw std::runtime_error("app-group suite refused: " + path.filename().string() +
                               " is not a plain file of its own");
  };
  check(file);
  for (std::string_view suffix : kBesideSuffixes) check(fs::path(file.string() += suffix));
}

// Puts the connection in WAL mode. While another process switches a new suite to WAL, SQLite
// reports the suite locked at once instead of waiting: wait for that up to the busy time-out.
void enterWal(sqlite3* db, std::chrono::milliseconds busyTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + busyTimeout;
  auto pause = std::chrono::milliseconds(1);
  Statement walMode = prepare(db, "PRAGMA journal_mode=WAL");
  while (true) {
    try {
      run(db, walMode.get(), "PRAGMA journal_mode=WAL");
      return;
    } catch (const SqliteFailure& failure) {
      if (!failure.busy() || std::chrono::steady_clock::now() + pause > deadline) throw;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

// One suite's kept connection and its prepared statements.
struct SqliteSuiteStore::Suite {
  Connection db;
  FileIdentity identity;
  Statement begin, beginImmediate, commit, rollback, select, upsert;
  bool tableKnown = false;

  void abandonTransaction() {
    if (sqlite3_get_autocommit(db.get()) == 0) sqlite3_step(rollback.get());
    sqlite3_reset(rollback.get());
  }
};

std::optional<fs::path> SqliteSuiteStore::defaultDirectory() {
  if (const char* explicitDir = std::getenv("ZARN_APP_GROUP_DIR");
      explicitDir != nullptr && *explicitDir != '\0') {
    return fs::path(explicitDir);
  }
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return fs::path(xdg) / kDefaultFolderName;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share" / kDefaultFolderName;
  }
  return std::nullopt;
}

SqliteSuiteStore::SqliteSuiteStore(fs::path directory)
    : SqliteSuiteStore(std::move(directory), Options{}) {}

SqliteSuiteStore::SqliteSuiteStore(fs::path directory, Options options)
    : directory_(std::move(directory)), options_(std::move(options)) {}

SqliteSuiteStore::~SqliteSuiteStore() = default;

SqliteSuiteStore::Suite* SqliteSuiteStore::connection(const std::string& name, bool create) const {
  const fs::path file = directory_ / name;
  auto kept = suites_.find(name);
  if (kept != suites_.end()) {
    // Another process may have set the file aside or removed it: follow the suite's name.
    if (identityOf(file) == kept->second->identity) return kept->second.get();
    suites_.erase(kept);
  }
  refuseLinks(file);
  if (!create && !lookAt(file)) return nullptr;

  auto suite = std::make_unique<Suite>();
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  suite->db.reset(raw);
  if (rc != SQLITE_OK) fail(suite->db.get(), "open");
  sqlite3* db = suite->db.get();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(options_.busyTimeout.count()));
  // Keep the WAL and its index when the last connection closes, and do not checkpoint on
  // closing: a process that opens the suite next finds both ready, and closing costs no sync.
  // The WAL is checkpointed by the writes that fill it (every 1,000 pages).
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  auto identity = identityOf(file);
  if (!identity) throw std::runtime_error("app-group suite refused: " + name + " is gone");
  suite->identity = *identity;
  enterWal(db, options_.busyTimeout);
  // FULL: the commit is synced before the write returns, also in WAL mode.
  run(db, "PRAGMA synchronous=FULL");
  // The first statement opened the files beside the suite; none may have turned into a link
  // meanwhile.
  refuseLinks(file);
  suite->begin = prepare(db, "BEGIN");
  // IMMEDIATE takes the write lock up front, so the busy time-out covers every wait.
  suite->beginImmediate = prepare(db, "BEGIN IMMEDIATE");
  suite->commit = prepare(db, "COMMIT");
  suite->rollback = prepare(db, "ROLLBACK");
  return suites_.insert_or_assign(name, std::move(suite)).first->second.get();
}

void SqliteSuiteStore::setAside(const std::string& name, std::string_view reason) const {
  const fs::path file = directory_ / name;
  std::optional<FileIdentity> damaged;
  if (auto kept = suites_.find(name); kept != suites_.end()) {
    damaged = kept->second->identity;
    suites_.erase(kept);
  }
  const auto present = identityOf(file);
  // Gone, or already replaced by another process's fresh suite: nothing to set aside.
  if (!present || (damaged && *damaged != *present)) return;

  const std::string base = file.string() + ".damaged-" + std::to_string(std::time(nullptr));
  std::string aside = base;
  for (int n = 2;
       ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST) return;
    aside = base + "-" + std::to_string(n);
  }
  // The old WAL and journal go with the file they belong to; the WAL index is rebuilt.
  for (std::string_view suffix : {std::string_view("-wal"), std::string_view("-journal")}) {
    const std::string from = file.string() += suffix;
    const std::string to = aside + std::string(suffix);
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  }
  ::unlink((file.string() + "-shm").c_str());
  if (options_.log) {
    options_.log("app-group suite " + name + " is damaged (" + std::string(reason) +
                 "): kept aside as " + fs::path(aside).filename().string() +
                 "; a fresh suite takes its place");
  }
}

std::optional<SuiteValues> SqliteSuiteStore::read(std::string_view suite,
                                                  std::span<const std::string> keys) const {
  auto name = SuiteFileName::forSuite(suite);
  if (!name) return SuiteValues(keys.size());
  std::vector<std::optional<std::string>> texts(keys.size());
  {
    std::lock_guard lock(mutex_);
    Suite* s = nullptr;
    try {
      s = connection(*name, false);
      if (s == nullptr) return SuiteValues(keys.size());
      sqlite3* db = s->db.get();
      if (!s->select) {
        try {
          s->select = prepare(db, kSelect);
        } catch (const SqliteFailure& failure) {
          // No table yet: a suite file that was never written.
          if (failure.code == SQLITE_ERROR) return SuiteValues(keys.size());
          throw;
        }
      }
      sqlite3_stmt* select = s->select.get();
      run(db, s->begin.get(), "begin read");
      try {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          bindKey(db, select, keys[i]);
          const int rc = sqlite3_step(select);
          if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
            if (text != nullptr)
              texts[i].emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
          } else if (rc != SQLITE_DONE) {
            sqlite3_reset(select);
            fail(db, "read");
          }
          sqlite3_reset(select);
        }
        run(db, s->commit.get(), "end read");
      } catch (...) {
        sqlite3_reset(select);  // the kept statement stays usable for the next read
        s->abandonTransaction();
        throw;
      }
    } catch (const SqliteFailure& failure) {
      if (!failure.damaged()) return std::nullopt;
      setAside(*name, failure.what());
      return SuiteValues(keys.size());
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }
  SuiteValues values(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (texts[i]) values[i] = boost::json::parse(*texts[i]);
  }
  return values;
}

std::optional<boost::json::value> SqliteSuiteStore::read(std::string_view suite,
                                                         std::string_view key) const {
  const std::string keys[] = {std::string(key)};
  auto values = read(suite, keys);
  if (!values) return std::nullopt;
  return std::move(values->front());
}

void SqliteSuiteStore::write(std::string_view suite, std::string_view key,
                             const boost::json::value& value) const {
  auto name = SuiteFileName::forSuite(suite);
  if (!name) return;
  const std::string text = boost::json::serialize(value);
  fs::create_directories(directory_);
  std::lock_guard lock(mutex_);
  for (int attempt = 0;; ++attempt) {
    Suite* s = nullptr;
    try {
      s = connection(*name, true);
      sqlite3* db = s->db.get();
      run(db, s->beginImmediate.get(), "begin write");
      try {
        if (!s->tableKnown) {
          run(db, kCreate);
          s->tableKnown = true;
        }
        if (!s->upsert) s->upsert = prepare(db, kUpsert);
        sqlite3_stmt* upsert = s->upsert.get();
        bindKey(db, upsert, key);
        if (sqlite3_bind_text64(upsert, 2, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
            SQLITE_OK) {
          fail(db, "bind value");
        }
        run(db, upsert, "write");
        run(db, s->commit.get(), "commit");
        return;
      } catch (...) {
        s->abandonTransaction();
        throw;
      }
    } catch (const SqliteFailure& failure) {
      if (failure.busy()) throw SuiteLocked(failure.what());
      // A damaged suite is set aside once; a fresh one that fails too is a plain failure.
      if (!failure.damaged() || attempt > 0) {
        suites_.erase(*name);
        throw;
      }
      setAside(*name, failure.what());
    }
  }
}

}  // namespace zarn
