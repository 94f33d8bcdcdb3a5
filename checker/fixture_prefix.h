// A small Wine prefix made by a test: drive C and the three registry files, written as text.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vornik::check::test {

class FixturePrefix {
 public:
  FixturePrefix() {
    std::string pattern = ::testing::TempDir() + "zelcheck-fixture.XXXXXX";
    path_ = mkdtemp(pattern.data());
    std::filesystem::create_directories(path_ + "/drive_c/windows/system32");
    Registry("system.reg", "");
    Registry("user.reg", "");
    Registry("userdef.reg", "");
  }
  ~FixturePrefix() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  FixturePrefix(const FixturePrefix&) = delete;
  FixturePrefix& operator=(const FixturePrefix&) = delete;

  const std::string& path() const { return path_; }
  // A file of drive C by its path below it ("Program Files/x.txt"), folders made as needed.
  void File(const std::string& relative, const std::string& contents) const {
    std::filesystem::path file = path_ + "/drive_c/" + relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << contents;
  }
  void Folder(const std::string& relative) const {
    std::filesystem::create_directories(path_ + "/drive_c/" + relative);
  }
  void Remove(const std::string& relative) const { std::filesystem::remove_all(path_ + "/drive_c/" + relative); }
  // A registry file's keys, as the server writes them ("[Software\\\\X] 1\n\"A\"=\"b\"\n").
  void Registry(const std::string& file, const std::string& keys) const {
    std::ofstream(path_ + "/" + file, std::ios::binary) << "WINE REGISTRY Version 2\n;; All keys relative to X\n\n"
                                                        << "#arch=win64\n\n"
                                                        << keys;
  }

 private:
  std::string path_;
};

}  // namespace vornik::check::test
