/*
 * Helpers for the 7z tests: they locate the test archives, read and write whole files, and build
 * reader options that return a fixed password. They also summarise file contents and folder trees
 * as size-and-CRC strings, make and remove scratch folders, and capture the ErrorKind a call
 * throws. MemorySink collects extracted entries in the same summary form that TreeOf produces for
 * a folder on disk, so the two results can be compared directly as Trees.
 */
#include "formats/sevenzip/sevenzip_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/ansi.h"
#include "formats/sevenzip/crc32.h"

namespace vornik::sevenzip::test {

namespace fs = std::filesystem;

const char* const kPassword = "Secret123";
const char* const kNonAsciiPassword = "Gr\xc3\xbc\xc3\x9f" "e-7z";

// Uses the ZEL_BUILD_DIR environment variable as the root when it is set, and the current folder
// otherwise.
std::string TestData(const std::string& name) {
  const char* build = std::getenv("ZEL_BUILD_DIR");
  return std::string(build ? build : ".") + "/formats/sevenzip/testdata/" + name;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

ReaderOptions WithPassword(const std::string& utf8) {
  ReaderOptions o;
  std::u16string p = Utf8ToUtf16(utf8);
  // The password is converted once and captured by value, so every call of the callback yields the
  // same UTF-16 string.
  o.password = [p] { return std::optional<std::u16string>(p); };
  return o;
}

std::string Summary(const std::string& content) {
  char crc[16];
  // Eight upper-case hex digits, zero-padded, so a summary reads "<size> bytes, CRC <8 hex
  // digits>".
  std::snprintf(crc, sizeof crc, "%08X", Crc32(content.data(), content.size()));
  return std::to_string(content.size()) + " bytes, CRC " + crc;
}

Tree FilesOnly(const Tree& tree) {
  Tree files;
  for (const auto& [name, what] : tree)
    if (what != "<folder>") files[name] = what;
  return files;
}

Tree TreeOf(const std::string& folder) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(fs::u8path(folder))) {
    // The key is relative to the scanned folder, with '/' separators on every platform, so it
    // matches entry names inside archives.
    std::string rel = fs::relative(e.path(), fs::u8path(folder)).generic_u8string();
    if (e.is_directory())
      tree[rel] = "<folder>";
    else
      tree[rel] = Summary(ReadAll(e.path().string()));
  }
  return tree;
}

uint64_t ModifiedFileTime(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  // 100 ns units: whole seconds times 10^7 plus nanoseconds divided by 100, then a fixed offset is
  // added; the result of stat is not checked.
  return uint64_t(st.st_mtim.tv_sec) * 10000000 + uint64_t(st.st_mtim.tv_nsec) / 100 + 116444736000000000ull;
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "sevenzip-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place; when it fails, path_ keeps the unreplaced
  // pattern.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may leave read-only files or folders behind; adding owner permissions first lets
  // remove_all delete them, and every error is ignored through ec.
  for (const auto& e : fs::recursive_directory_iterator(path_, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ArchiveError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::kCancelled;
}

size_t StringSource::Read(uint8_t* buf, size_t size) {
  // At the end of the string n is 0, which is the end-of-stream signal ByteSource requires.
  size_t n = std::min(size, s_.size() - pos_);
  std::copy(s_.begin() + long(pos_), s_.begin() + long(pos_ + n), buf);
  pos_ += n;
  return n;
}

// Each entry's data gathers in current_ between Begin and End; clearing it here keeps one entry's
// bytes from leaking into the next.
void MemorySink::Begin(size_t, const Entry&) { current_.clear(); }

void MemorySink::End(size_t, const Entry& entry) {
  std::string name = EntryNameUtf8(entry);
  // order records the sequence of completed entries, including duplicates, while entries keeps
  // only the last summary for each name.
  order.push_back(name);
  if (entry.isDirectory)
    entries[name] = "<folder>";
  else
    entries[name] = Summary(current_);
}

}  // namespace vornik::sevenzip::test
