#include "platform/SqliteSuiteStore.h"

#include <sqlite3.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/SuiteFileName.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// A failure reported by SQLite; reads turn it into "no value".
class SqliteFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  throw SqliteFailure("app-group suite: " + std::string(step) + ": " +
                      (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

Connection open(const fs::path& file, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) fail(db.get(), "open");
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), SqliteSuiteStore::kBusyTimeoutMs);
  return db;
}

Statement prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(raw);
  if (rc != SQLITE_OK) fail(db, "prepare");
  return statement;
}

// Runs a statement without parameters to its end; rows it gives are ignored.
void run(sqlite3* db, std::string_view sql) {
  Statement statement = prepare(db, sql);
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = sqlite3_step(statement.get());
  if (rc != SQLITE_DONE) fail(db, sql);
}

void bindKey(sqlite3* db, sqlite3_stmt* statement, std::string_view key) {
  // A blob, so that keys with NUL bytes are compared whole.
  if (sqlite3_bind_blob64(statement, 1, key.empty() ? "" : key.data(), key.size(),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db, "bind key");
  }
}

constexpr std::string_view kSelect = "SELECT value FROM entries WHERE key = ?1";
constexpr std::string_view kCreate =
    "CREATE TABLE IF NOT EXISTS entries(key BLOB PRIMARY KEY NOT NULL, value TEXT NOT NULL)";
constexpr std::string_view kUpsert =
    "INSERT INTO entries(key, value) VALUES(?1, ?2) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

std::optional<std::string> storedText(const fs::path& file, std::string_view key) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  Connection db = open(file, SQLITE_OPEN_READWRITE);
  Statement select = prepare(db.get(), kSelect);
  bindKey(db.get(), select.get(), key);
  int rc = sqlite3_step(select.get());
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) fail(db.get(), "read");
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
  if (text == nullptr) return std::nullopt;
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 0)));
}

}  // namespace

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

SqliteSuiteStore::SqliteSuiteStore(fs::path directory) : directory_(std::move(directory)) {}

std::optional<boost::json::value> SqliteSuiteStore::read(std::string_view suite,
                                                         std::string_view key) const {
  auto name = SuiteFileName::forSuite(suite);
  if (!name) return std::nullopt;
  std::optional<std::string> text;
  try {
    text = storedText(directory_ / *name, key);
  } catch (const SqliteFailure&) {
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  return boost::json::parse(*text);
}

void SqliteSuiteStore::write(std::string_view suite, std::string_view key,
                             const boost::json::value& value) const {
  auto name = SuiteFileName::forSuite(suite);
  if (!name) return;
  const std::string text = boost::json::serialize(value);
  fs::create_directories(directory_);
  Connection db = open(directory_ / *name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  run(db.get(), "PRAGMA journal_mode=WAL");
  // FULL: the commit is synced before the write returns, also in WAL mode.
  run(db.get(), "PRAGMA synchronous=FULL");
  // IMMEDIATE takes the write lock up front, so the busy time-out covers every wait.
  run(db.get(), "BEGIN IMMEDIATE");
  run(db.get(), kCreate);
  Statement upsert = prepare(db.get(), kUpsert);
  bindKey(db.get(), upsert.get(), key);
  if (sqlite3_bind_text64(upsert.get(), 2, text.data(), text.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    fail(db.get(), "bind value");
  }
  if (sqlite3_step(upsert.get()) != SQLITE_DONE) fail(db.get(), "write");
  upsert.reset();
  run(db.get(), "COMMIT");
  // A failure before this point leaves the transaction open; closing the connection rolls
  // it back.
}

}  // namespace zarn
