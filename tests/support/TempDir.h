#pragma once

// A temporary directory that lives as long as its owner.

#include <filesystem>

namespace zarn::test {

// Creates a new, empty directory with a unique name under the system temporary directory;
// the destructor removes it and everything in it (errors are ignored). Throws
// std::system_error when the directory cannot be created.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zarn::test
