/*
 * Wraps the shell's taskbar list object behind free functions that share one process-wide pointer.
 * EnsureTaskbar must succeed first: it checks the OS version, initialises COM on the calling
 * thread, creates the object and calls HrInit, and keeps the pointer only when both succeed. Each
 * later call returns quietly when the pointer or the window is null, and records itself through
 * NoteShellCall before calling the shell. Most of them drop the HRESULT; only the thumbnail button
 * reports success. ReleaseTaskbar clears both globals, so the next EnsureTaskbar creates a new
 * object.
 */
#include "engine/ui/taskbar.h"

#include <objbase.h>

#include "engine/common/os_version.h"

namespace vornik {

// The taskbar list interfaces, declared here as the shell defines them (the cross
// compiler's headers are not relied on for them). They stay outside the unnamed namespace:
// a class with no implementation in sight and internal linkage lets the optimiser take
// every virtual call on it for unreachable.
struct ThumbnailButton {
  // The members mirror the shell's thumbnail button record in order and size, because
  // ThumbBarAddButtons reads them by pointer; mask tells which of bitmap, icon, tip and flags are
  // valid.
  DWORD mask;
  UINT id;
  UINT bitmap;
  HICON icon;
  // Fixed buffer: the copy into it is limited to 260 wide characters, terminator included.
  WCHAR tip[260];
  DWORD flags;
};
constexpr DWORD kThumbMaskBitmap = 0x1, kThumbMaskIcon = 0x2, kThumbMaskTooltip = 0x4, kThumbMaskFlags = 0x8;
constexpr DWORD kThumbFlagDismissOnClick = 0x2;

// The shell object is called through vtable slots, so these methods must keep this order; a moved
// or missing entry would call a different method.
struct ITaskbarList3Interface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE HrInit() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddTab(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteTab(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE ActivateTab(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProgressState(HWND, int) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, ThumbnailButton*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, ThumbnailButton*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) = 0;
};

namespace {

// The class and interface identifiers passed to CoCreateInstance.
constexpr CLSID kClsidTaskbarList = {0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
constexpr IID kIidTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

// Non-null only after CoCreateInstance and HrInit have both succeeded.
ITaskbarList3Interface* g_taskbar = nullptr;
// Set together with a successful creation and cleared by ReleaseTaskbar; it gates the note of the
// creation.
bool g_tried = false;

// Two passes: the first asks for the length in wide characters, the second fills a buffer of that
// size. A failed length query gives an empty string.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

}  // namespace

bool EnsureTaskbar() {
  if (g_taskbar) return true;
  // Below version 6.1 no object is made, and every later call stays a no-op.
  if (!GetOsVersion().AtLeast(6, 1)) return false;
  // one attempt per thread apartment: a failure is tried again on the next use
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)init;  // already initialised (in either model) is fine
  // A failed creation, or a null object, leaves g_taskbar null, so the next call tries again.
  void* object = nullptr;
  if (FAILED(CoCreateInstance(kClsidTaskbarList, nullptr, CLSCTX_INPROC_SERVER, kIidTaskbarList3, &object)) || !object)
    return false;
  g_taskbar = static_cast<ITaskbarList3Interface*>(object);
  // An object whose HrInit fails is released instead of kept, so g_taskbar never holds an object
  // that failed to initialise.
  if (FAILED(g_taskbar->HrInit())) {
    g_taskbar->Release();
    g_taskbar = nullptr;
    return false;
  }
  if (!g_tried) NoteShellCall("TaskbarList created");
  g_tried = true;
  return true;
}

bool TaskbarExists() { return g_taskbar != nullptr; }

void TaskbarSetState(HWND window, int state) {
  if (!g_taskbar || !window) return;
  NoteShellCall("SetProgressState " + std::to_string(state));
  g_taskbar->SetProgressState(window, state);
}

void TaskbarSetValue(HWND window, uint64_t done, uint64_t total) {
  if (!g_taskbar || !window) return;
  // The note records both numbers as they stand, e.g. "SetProgressValue 3 10".
  NoteShellCall("SetProgressValue " + std::to_string(done) + " " + std::to_string(total));
  g_taskbar->SetProgressValue(window, done, total);
}

// A null icon removes the overlay: the note says "none" and no description is passed, whatever
// description holds.
void TaskbarSetOverlay(HWND window, HICON icon, const std::string& description) {
  if (!g_taskbar || !window) return;
  NoteShellCall(icon ? "SetOverlayIcon " + description : std::string("SetOverlayIcon none"));
  std::wstring text = Wide(description);
  g_taskbar->SetOverlayIcon(window, icon, icon ? text.c_str() : nullptr);
}

// With an image list, the list is installed first and the button uses its picture 0; if installing
// fails, false comes back before any button is added. Without one, the button shows icon.
bool TaskbarAddThumbnailButton(HWND window, HIMAGELIST pictures, HICON icon) {
  if (!g_taskbar || !window) return false;
  ThumbnailButton button = {};
  button.mask = kThumbMaskTooltip | kThumbMaskFlags;
  button.id = 0;
  if (pictures) {
    NoteShellCall("ThumbBarSetImageList");
    if (FAILED(g_taskbar->ThumbBarSetImageList(window, pictures))) return false;
    button.mask |= kThumbMaskBitmap;
    button.bitmap = 0;
  } else {
    button.mask |= kThumbMaskIcon;
    button.icon = icon;
  }
  lstrcpynW(button.tip, L"About Vornik", 260);
  button.flags = kThumbFlagDismissOnClick;
  NoteShellCall("ThumbBarAddButtons 1");
  return SUCCEEDED(g_taskbar->ThumbBarAddButtons(window, 1, &button));
}

void ReleaseTaskbar() {
  if (g_taskbar) g_taskbar->Release();
  g_taskbar = nullptr;
  g_tried = false;
}

}  // namespace vornik
