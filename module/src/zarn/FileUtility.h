#pragma once

#include <tovane/Completion.h>
#include <tovane/Task.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The engine's persistent storage: whole UTF-8 text files in the app's documents
// directory, each stored as "tovane-" + its name. State is per engine.
//
// The engine's files are opened without following a symbolic link: a link in place of one
// of them is neither read nor written through, and a write replaces the link itself.
class FileUtility {
 public:
  static constexpr const char* kPrefix = "tovane-";
  // No engine file larger than this is read; it counts as unreadable.
  static constexpr std::uintmax_t kMaxFileSize = std::uintmax_t{64} << 20;

  // What became of a write.
  struct WriteResult {
    // The data, or newer data of the same name that replaced it while it waited, is on disk.
    bool written = false;
    // Why it is not, for a log line; empty when written.
    std::string failure;
  };

  // Stores `data` as the file `name` and completes once it is on disk or has failed; never
  // fails itself. Callers may start it without waiting. The file is replaced atomically: a
  // new temporary file (unnamed where the file system offers that, else under a random name
  // that is created only where no file or link stands) is written under the writer's lock,
  // flushed to disk and renamed over the old one, so a crash or a failed write leaves the old
  // content whole and no existing file or link is ever opened. Writes of one name never
  // overlap: a write that arrives while one of the same name is under way waits, only the
  // newest waiting data is kept, and it is written as soon as the running write ends, so the
  // data of the last call always reaches the file unless that write fails. Every call whose
  // data was replaced completes with the result of the data that replaced it.
  static tovane::Task<WriteResult> writeData(std::string data, std::string name);

  // The newest text of the file `name`: the data a write of that name is writing or waits
  // to write, when there is one (as the loop ordered the calls), else the file's whole text.
  // The empty text when the file is missing, unreadable, not a regular file, larger than
  // kMaxFileSize, not UTF-8, or the documents directory cannot be found. Never fails.
  static tovane::Task<std::string> readData(std::string name);

  // Like readData, but tells a file that cannot be read apart from one with nothing stored,
  // in one look at the file: the empty text when the file is missing or empty, its text
  // when it is UTF-8, and none when it cannot be read, is not a regular file, is larger than
  // kMaxFileSize or not UTF-8, or the documents directory cannot be found. Never fails.
  static tovane::Task<std::optional<std::string>> readStoredData(std::string name);

  // What a checked read found.
  struct CheckedRead {
    // The newest text (see readData; empty: nothing stored), when it could be read and was
    // accepted.
    std::optional<std::string> text;
    // For a file that could not be read or was refused: the name (without the prefix) it
    // was moved to, or empty when it could not be moved and was left as it is.
    std::string setAsideAs;
  };

  // Reads `name` like readStoredData and asks `accepts` (on the engine's worker thread)
  // whether the stored text is usable. A file that cannot be read (as readStoredData says)
  // or whose text is refused is moved aside in the same look, so no write can land between
  // the two: it is renamed to name + ".unreadable-" + the current time in seconds (the
  // next free second when that name is taken), and of those names only the newest
  // kSetAsideKept are kept. Text that a write is writing or waits to write is taken as it
  // is. Throws when the documents directory cannot be found.
  static constexpr std::size_t kSetAsideKept = 3;
  static tovane::Task<CheckedRead> readOrSetAside(std::string name,
                                                  std::function<bool(std::string_view)> accepts);

  // The documents directory, looked up through the runtime's plug-in at the first call and
  // kept after the first success ("Directory info:" is logged then). When it is first
  // found, the temporary files that writes killed midway left there are removed: a file is
  // taken only when no writer holds its lock (and, for names of older versions, when its
  // writer has ended or it has not changed for ten minutes). Throws when the lookup fails;
  // the next call asks again.
  static tovane::Task<std::filesystem::path> getTovaneDocumentDir();

  // The steps of a write that a test can make fail.
  enum class WriteStep { kOpenTemporary, kWrite };
  // Asked before each step of a write of `name` for an errno value to fail the step with;
  // 0 lets it run. Called on the engine's worker thread.
  using WriteFault = std::function<int(WriteStep step, std::string_view name)>;
  // Test seam: installs `fault` for this engine's writes (empty: none). Loop thread only.
  // Failing kOpenTemporary with EOPNOTSUPP takes the road of a file system without
  // unnamed temporary files.
  static void setWriteFault(WriteFault fault);

  // The writes of one name.
  struct Writes {
    bool inProgress = false;
    // The data being written, while a write is under way.
    std::shared_ptr<const std::string> writing;
    // The newest data waiting for the running write, and the calls waiting on it.
    std::optional<std::string> pending;
    std::vector<tovane::Resolver<WriteResult>> waiting;
  };
  struct State {
    std::optional<std::filesystem::path> _documentDir;
    std::optional<std::filesystem::path> _appBaseDir;
    std::map<std::string, Writes> _writeInProgress;
    std::shared_ptr<const WriteFault> _writeFault;
  };

 private:
  // Writes the waiting data of `name` until none is left.
  static tovane::Task<> _drain(std::string name);
  static tovane::Task<std::filesystem::path> _getAppBaseDir();
  static tovane::Task<std::string> _localPath();
  static tovane::Task<std::filesystem::path> _localFile(std::string name);
};

}  // namespace zarn
