#include "checker/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vornik::check {

namespace {

// A hash of a file's contents to tell a changed file from one of the same size: 64-bit words
// mixed with a multiplication (reading the bytes costs more than this).
uint64_t Hash(const char* data, size_t size) {
  uint64_t hash = 0x243F6A8885A308D3ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
  return hash;
}

// The contents' hash of a file of `size` bytes (at most kHashedSize) opened relative to
// `folder`; false when it cannot be read whole.
bool HashFile(int folder, const char* name, size_t size, uint64_t& hash) {
  int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  static thread_local std::vector<char> buffer(kHashedSize + 1);
  size_t got = 0;
  for (;;) {
    ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got != size) return false;
  hash = Hash(buffer.data(), got);
  return true;
}

// Every entry below the open folder `fd`, named `windows` (a Windows path) in the snapshot.
void Walk(int fd, const std::string& windows, Snapshot& snapshot) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string path = windows + "\\" + name;
    FileState state;
    state.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISDIR(st.st_mode)) {
      state.folder = true;
      state.modified = 0;  // a folder's time changes with every file made in it
      snapshot.files.emplace(path, state);
      int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (child >= 0) Walk(child, path, snapshot);
      continue;
    }
    state.size = uint64_t(st.st_size);
    if (S_ISLNK(st.st_mode)) {
      state.link = true;
      char target[4096];
      ssize_t n = readlinkat(dirfd(dir), name, target, sizeof target);
      state.hashed = n >= 0;
      state.hash = Hash(target, n > 0 ? size_t(n) : 0);
    } else if (S_ISREG(st.st_mode) && state.size <= kHashedSize) {
      state.hashed = HashFile(dirfd(dir), name, size_t(state.size), state.hash);
    }
    snapshot.files.emplace(std::move(path), state);
  }
  closedir(dir);
}

std::string ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  struct stat st;
  if (fstat(fd, &st) == 0) text.reserve(size_t(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  return text;
}

}  // namespace

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

Snapshot TakeSnapshot(const std::string& prefix) {
  Snapshot snapshot;
  const std::string drive = prefix + "/drive_c";
  int fd = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot read " + drive + ": " + std::strerror(errno));
  Walk(fd, "C:", snapshot);
  for (const RegistryFileRoot& file : kRegistryFiles) {
    const std::string path = prefix + "/" + file.file;
    std::vector<RegistryKey> keys;
    if (!ParseRegistryText(ReadWholeFile(path), file.root, keys))
      throw std::runtime_error(path + " is not a Wine registry file");
    const size_t rootLength = std::strlen(file.root);
    for (RegistryKey& key : keys) {
      std::string lower = Lower(key.path);
      KeyState& state = snapshot.keys[lower];
      if (state.path.empty()) state.path = key.path;
      // the file names a key that has subkeys only when it has values: its parents are there too
      for (size_t cut = lower.rfind('\\'); cut != std::string::npos && cut > rootLength;
           cut = lower.rfind('\\', cut - 1)) {
        KeyState& parent = snapshot.keys[lower.substr(0, cut)];
        if (!parent.path.empty()) break;
        parent.path = key.path.substr(0, cut);
      }
      for (RegistryValue& value : key.values) {
        std::string name = Lower(value.name);
        if (state.values.emplace(std::move(name), std::move(value)).second) ++snapshot.valueCount;
      }
    }
  }
  return snapshot;
}

}  // namespace vornik::check
