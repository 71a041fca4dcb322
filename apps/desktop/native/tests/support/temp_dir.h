// A fresh folder per test: removed afterwards, kept (and its path printed) when the test failed.
#pragma once

#include <filesystem>

namespace kestrovale::testing {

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

}  // namespace kestrovale::testing
