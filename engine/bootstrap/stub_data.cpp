#include "engine/bootstrap/stub_data.h"

#include <stdexcept>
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

bool CopyFileTail(const std::string& source, uint64_t offset, const std::string& target) {
  UniqueFile in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(in.get(), at, nullptr, FILE_BEGIN)) return false;
  UniqueFile out(CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  std::vector<char> buf(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buf.data(), DWORD(buf.size()), &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD put = 0;
    if (!WriteFile(out.get(), buf.data(), got, &put, nullptr) || put != got) return false;
  }
}

}  // namespace vornik
