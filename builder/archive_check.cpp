#include "builder/archive_check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/streams.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

bool StartsWithSignature(const fs::path& path) {
  static const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  unsigned char head[6] = {};
  sevenzip::UniqueStdFile f(std::fopen(path.string().c_str(), "rb"));
  return f && std::fread(head, 1, sizeof head, f.get()) == sizeof head && std::memcmp(head, kSignature, 6) == 0;
}

}  // namespace

void CheckArchiveReadable(const std::string& path) {
  using sevenzip::ErrorKind;
  try {
    sevenzip::FileInStream in(path);
    sevenzip::Reader reader(in);  // no password: encrypted data is checked by its methods alone
    reader.CheckMethods();
  } catch (const sevenzip::ArchiveError& e) {
    if (e.kind() == ErrorKind::kWrongPassword) return;  // encrypted headers: nothing to look into
    throw std::runtime_error("the archive \"" + fs::path(path).generic_string() +
                             "\" cannot be read by the setup's archive library: " + e.what());
  }
}

void CheckArchivesIn(const std::string& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && StartsWithSignature(it->path())) CheckArchiveReadable(it->path().string());
}

}  // namespace vornik
