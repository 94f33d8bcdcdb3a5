/*
 * Records folders and registry keys as a sorted map from entry names ("folder ...", "file ...",
 * "key ...", "value ...") to text descriptions, and reports how two such maps differ. Take runs a
 * SnapshotWalker over every folder of the scope and then every key, and the walker writes straight
 * into the snapshot's map while skipping ignored paths. Files are described by size, attributes
 * and an FNV-1a hash, and registry values by their type and decoded data. Difference walks two
 * snapshots in step and writes one line per removed, added or changed entry.
 */
#include "tests/support/system_snapshot.h"

#include <cstdio>

#include "engine/common/handles.h"
#include "formats/text.h"

namespace vornik::test {

namespace {

std::string Hex(uint64_t v, int digits) {
  char buf[24];
  // The "%0*llx" format zero-pads to the given width without cutting longer values, so Hex(10, 8)
  // gives "0000000a" and Hex(255, 2) gives "ff".
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

// FNV-1a over the file's bytes, read in pieces; empty text when the file cannot be read.
std::string ContentsHash(const std::string& path) {
  UniqueFile f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  // A file that cannot be opened still gets a description, carrying the error code, so the entry
  // shows up rather than vanishing.
  if (!f) return "unreadable (error " + std::to_string(GetLastError()) + ")";
  // This is 64-bit FNV-1a with its standard offset basis and prime: each byte is XORed in and the
  // result multiplied, wrapping modulo 2^64.
  uint64_t h = 1469598103934665603ull;
  std::vector<unsigned char> buf(1 << 16);
  DWORD got = 0;
  while (ReadFile(f.get(), buf.data(), DWORD(buf.size()), &got, nullptr) && got > 0)
    for (DWORD i = 0; i < got; ++i) h = (h ^ buf[i]) * 1099511628211ull;
  return Hex(h, 16);
}

std::string RootName(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return "HKLM";
  if (root == HKEY_CURRENT_USER) return "HKCU";
  if (root == HKEY_CLASSES_ROOT) return "HKCR";
  if (root == HKEY_USERS) return "HKU";
  // Other roots are named by their handle value, in 8 hex digits.
  return "HKEY(" + Hex(uint64_t(reinterpret_cast<uintptr_t>(root)), 8) + ")";
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // For example, a"b\c becomes "a\"b\\c", and a tab becomes \x09.
    if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else if (u < 32)
      out += "\\x" + Hex(u, 2);
    else
      out += c;
  }
  return out + "\"";
}

// Data as a reader of the difference wants to see it.
std::string DescribeValue(DWORD type, const std::vector<BYTE>& data) {
  auto text = [&]() {
    std::string s(data.begin(), data.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  };
  switch (type) {
    case REG_SZ:
      return "REG_SZ " + Quoted(text());
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ " + Quoted(text());
    case REG_MULTI_SZ: {
      std::string all = text(), out = "REG_MULTI_SZ [";
      size_t b = 0;
      // For data "a\0b\0\0", all is "a\0b": b=0 finds e=1 and gives "a", b=2 finds no NUL and
      // gives "b", and then b=4 exceeds 3 and the loop ends, giving REG_MULTI_SZ ["a", "b"]. Empty
      // data gives "[]".
      for (bool first = true; b <= all.size() && !all.empty(); first = false) {
        size_t e = all.find('\0', b);
        if (e == std::string::npos) e = all.size();
        out += (first ? "" : ", ") + Quoted(all.substr(b, e - b));
        b = e + 1;
      }
      return out + "]";
    }
    case REG_DWORD:
      if (data.size() == 4) {
        // The bytes are assembled little-endian; a DWORD or QWORD of the wrong size falls through
        // to the raw description.
        DWORD v = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
        return "REG_DWORD " + std::to_string(v) + " (0x" + Hex(v, 8) + ")";
      }
      break;
    case REG_QWORD:
      if (data.size() == 8) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | data[size_t(i)];
        return "REG_QWORD " + std::to_string(v);
      }
      break;
    default:
      break;
  }
  // Raw bytes are listed only up to 64, and larger data shows its type and size alone.
  std::string out = "type " + std::to_string(type) + ", " + std::to_string(data.size()) + " bytes";
  if (data.size() <= 64) {
    out += ":";
    for (BYTE b : data) out += " " + Hex(b, 2);
  }
  return out;
}

}  // namespace

class SnapshotWalker {
 public:
  // The walker holds a reference to the snapshot's own map, so every entry it writes lands in the
  // result of Take.
  SnapshotWalker(const SnapshotScope& scope, SystemSnapshot& out) : scope_(scope), out_(out.entries_) {}

  bool Ignored(const std::string& name) const {
    for (const auto& i : scope_.ignore) {
      std::string p = ExcludeTrailingBackslash(i);
      // A match is on the path itself or anything below it, without case, so "C:\t" ignores
      // "C:\t\x" but not "C:\tx".
      if (EqualsNoCase(name, p) || (StartsWithNoCase(name, p + "\\"))) return true;
    }
    return false;
  }

  void Folder(const std::string& folder) {
    std::string dir = ExcludeTrailingBackslash(folder);
    DWORD attributes = GetFileAttributesA(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // A missing root still gets an entry, so creating it later shows up as a change.
      out_["folder " + dir] = "missing";
      return;
    }
    out_["folder " + dir] = "attributes 0x" + Hex(attributes, 2);
    Walk(dir);
  }

  void Key(const SnapshotKey& key) {
    // Each key is read in both registry views, and the name is tagged [64] or [32], so a write to
    // one view shows up only under that view.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      std::string name = RootName(key.root) + (view == KEY_WOW64_64KEY ? "[64]\\" : "[32]\\") + key.path;
      UniqueKey k;
      if (RegOpenKeyExA(key.root, key.path.c_str(), 0, KEY_READ | view, k.put()) != ERROR_SUCCESS) {
        out_["key " + name] = "missing";
        continue;
      }
      Subtree(k.get(), name, view == KEY_WOW64_64KEY);
    }
  }

 private:
  void Walk(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    UniqueFind find(FindFirstFileA((dir + "\\*").c_str(), &fd));
    if (!find) return;
    do {
      std::string n = fd.cFileName;
      if (n == "." || n == "..") continue;
      std::string full = dir + "\\" + n;
      // Skipping an ignored folder here also skips everything below it.
      if (Ignored(full)) continue;
      std::string attributes = "attributes 0x" + Hex(fd.dwFileAttributes, 2);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        out_["folder " + full] = attributes;
        Walk(full);
      } else {
        uint64_t size = uint64_t(fd.nFileSizeHigh) << 32 | fd.nFileSizeLow;
        out_["file " + full] = "size " + std::to_string(size) + ", " + attributes + ", hash " + ContentsHash(full);
      }
    } while (FindNextFileA(find.get(), &fd));
  }

  void Subtree(HKEY key, const std::string& name, bool view64) {
    // The ignore check sees the full tagged name, such as "HKLM[64]\Software\X".
    if (Ignored(name)) return;
    out_["key " + name] = "present";
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values, &maxName, &maxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
      return;
    for (DWORD i = 0; i < values; ++i) {
      // The buffers are sized from the longest name and data plus slack, and the lengths are reset
      // for every value because the call overwrites them; a value that fails to read is left out.
      std::string value(maxName + 2, '\0');
      std::vector<BYTE> data(maxData + 2);
      DWORD nameLen = DWORD(value.size()), dataLen = DWORD(data.size()), type = 0;
      if (RegEnumValueA(key, i, &value[0], &nameLen, nullptr, &type, data.data(), &dataLen) != ERROR_SUCCESS) continue;
      value.resize(nameLen);
      data.resize(dataLen);
      out_["value " + name + "\\" + (value.empty() ? "(default)" : value)] = DescribeValue(type, data);
    }
    for (DWORD i = 0; i < subkeys; ++i) {
      std::string sub(maxSubkey + 2, '\0');
      DWORD len = DWORD(sub.size());
      if (RegEnumKeyExA(key, i, &sub[0], &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
      sub.resize(len);
      // the 64-bit view shows the 32-bit one as Wow6432Node: it is taken as the [32] view
      if (view64 && EqualsNoCase(sub, "Wow6432Node")) continue;
      UniqueKey child;
      // The child is opened with the same view flag, so the walk stays in one view.
      if (RegOpenKeyExA(key, sub.c_str(), 0, KEY_READ | (view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), child.put()) !=
          ERROR_SUCCESS) {
        out_["key " + name + "\\" + sub] = "unreadable";
        continue;
      }
      Subtree(child.get(), name + "\\" + sub, view64);
    }
  }

  const SnapshotScope& scope_;
  std::map<std::string, std::string>& out_;
};

SystemSnapshot SystemSnapshot::Take(const SnapshotScope& scope) {
  SystemSnapshot s;
  SnapshotWalker walker(scope, s);
  for (const auto& f : scope.folders) walker.Folder(f);
  for (const auto& k : scope.keys) walker.Key(k);
  return s;
}

std::string Difference(const SystemSnapshot& before, const SystemSnapshot& after) {
  std::string out;
  auto a = before.Entries().begin(), ae = before.Entries().end();
  auto b = after.Entries().begin(), be = after.Entries().end();
  while (a != ae || b != be) {
    // std::map keeps both snapshots sorted, so a smaller name on one side means it exists only
    // there. With before {a:1, b:2} and after {b:3, c:4}, the output is "- a: 1", "~ b: 2 -> 3"
    // and "+ c: 4"; an empty result means nothing changed.
    if (b == be || (a != ae && a->first < b->first)) {
      out += "- " + a->first + ": " + a->second + "\n";
      ++a;
    } else if (a == ae || b->first < a->first) {
      out += "+ " + b->first + ": " + b->second + "\n";
      ++b;
    } else {
      if (a->second != b->second) out += "~ " + a->first + ": " + a->second + " -> " + b->second + "\n";
      ++a, ++b;
    }
  }
  return out;
}

}  // namespace vornik::test
