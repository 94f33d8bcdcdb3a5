// Small owners of Win32 handles, keys and modules.
#pragma once

#include <windows.h>
// after windows.h (which leaves it out when lean)
#include <winsvc.h>

#include <utility>

namespace vornik {

// Move-only RAII owner. The Traits type supplies the empty value, the validity test and the close
// call, so every alias below closes its resource in the right way and has exactly one owner.
template <typename T, typename Traits>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T v) : v_(v) {}
  ~UniqueResource() { reset(); }
  UniqueResource(UniqueResource&& o) noexcept : v_(o.release()) {}
  UniqueResource& operator=(UniqueResource&& o) noexcept {
    // reset receives the value that release already took from the source, so the old handle of
    // this object is closed and the source is left empty.
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  T get() const { return v_; }
  // Closes the current value before handing out its address, so an out-parameter API such as
  // RegOpenKeyExA cannot overwrite and leak an earlier handle.
  T* put() {
    reset();
    return &v_;
  }
  explicit operator bool() const { return Traits::Valid(v_); }
  // Hands ownership to the caller without closing; the owner is empty afterwards.
  T release() { return std::exchange(v_, Traits::Invalid()); }
  void reset(T v = Traits::Invalid()) {
    if (Traits::Valid(v_)) Traits::Close(v_);
    v_ = v;
  }

 private:
  T v_ = Traits::Invalid();
};

struct HandleTraits {  // kernel objects whose failure value is NULL
  static HANDLE Invalid() { return nullptr; }
  // Both NULL and INVALID_HANDLE_VALUE count as empty, so neither value is ever passed to
  // CloseHandle.
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile and friends fail with INVALID_HANDLE_VALUE
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};
struct FindTraits {
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  // Search handles fail only with INVALID_HANDLE_VALUE and must be closed with FindClose rather
  // than CloseHandle.
  static bool Valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};
struct KeyTraits {
  static HKEY Invalid() { return nullptr; }
  static bool Valid(HKEY k) { return k != nullptr; }
  static void Close(HKEY k) { RegCloseKey(k); }
};
struct ModuleTraits {
  static HMODULE Invalid() { return nullptr; }
  static bool Valid(HMODULE m) { return m != nullptr; }
  static void Close(HMODULE m) { FreeLibrary(m); }
};

struct ServiceTraits {  // service manager and service handles
  static SC_HANDLE Invalid() { return nullptr; }
  static bool Valid(SC_HANDLE h) { return h != nullptr; }
  static void Close(SC_HANDLE h) { CloseServiceHandle(h); }
};

using UniqueHandle = UniqueResource<HANDLE, HandleTraits>;
using UniqueFile = UniqueResource<HANDLE, FileHandleTraits>;
using UniqueFind = UniqueResource<HANDLE, FindTraits>;
using UniqueKey = UniqueResource<HKEY, KeyTraits>;
using UniqueModule = UniqueResource<HMODULE, ModuleTraits>;
using UniqueService = UniqueResource<SC_HANDLE, ServiceTraits>;

}  // namespace vornik
