#include "engine/bootstrap/stub_data.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/handles.h"
#include "formats/pe_image.h"

namespace vornik {

uint64_t ModuleImageEnd(HMODULE module) {
  // the low bits of a handle mark a module mapped as a data file
  const char* base = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(module) & ~uintptr_t(3));
  // the first page holds the DOS and NT headers; the section table may run further, up to
  // SizeOfHeaders, which is mapped as well
  uint32_t size = PeSizeOfHeaders(std::string_view(base, 4096));
  if (size < 4096) size = 4096;
  auto end = PeImageEnd(std::string_view(base, size));
  if (!end) throw std::runtime_error("The module's headers are not valid");
  return *end;
}

namespace {

// Where the appended data ends: before the certificate table that signing appends, and
// before the zeros that align that table (appended data ends with a line break or an archive,
// never with a zero byte the tool would have added).
uint64_t AppendedDataEnd(HANDLE file, uint64_t offset) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return 0;
  std::string headers(size_t(std::min<LONGLONG>(size.QuadPart, 1 << 16)), '\0');
  DWORD got = 0;
  OVERLAPPED at{};
  if (!ReadFile(file, headers.data(), DWORD(headers.size()), &got, &at)) got = 0;
  headers.resize(got);
  const uint64_t end = PeAppendedDataEnd(headers, uint64_t(size.QuadPart));
  if (end == uint64_t(size.QuadPart)) return end;
  char tail[8] = {};
  const uint64_t from = std::max<uint64_t>(offset, end >= 8 ? end - 8 : 0);
  OVERLAPPED before{};
  before.Offset = DWORD(from);
  before.OffsetHigh = DWORD(from >> 32);
  if (!ReadFile(file, tail, DWORD(end - from), &got, &before) || got != end - from) return end;
  uint64_t trimmed = end;
  while (trimmed > from && tail[trimmed - from - 1] == 0) --trimmed;
  return trimmed;
}

}  // namespace

bool CopyFileTail(const std::string& source, uint64_t offset, const std::string& target) {
  UniqueFile in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) return false;
  const uint64_t end = AppendedDataEnd(in.get(), offset);
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(in.get(), at, nullptr, FILE_BEGIN)) return false;
  UniqueFile out(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  std::vector<char> buf(1 << 16);
  for (uint64_t left = end > offset ? end - offset : 0; left > 0;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buf.data(), DWORD(std::min<uint64_t>(buf.size(), left)), &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD put = 0;
    if (!WriteFile(out.get(), buf.data(), got, &put, nullptr) || put != got) return false;
    left -= got;
  }
  return true;
}

}  // namespace vornik
