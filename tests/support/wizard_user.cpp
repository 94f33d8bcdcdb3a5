#include "tests/support/wizard_user.h"

#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace test {

HWND WizardUser::WaitForPage(const std::string& text) const {
  for (int waited = 0; waited < 60000; waited += 50) {
    for (HWND page : WindowsOfProcess(GetProcessId(process_), "TPoolTemplate"))
      if (IsWindowVisible(page) && Child(page, text)) return page;
    if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return nullptr;
    Sleep(50);
  }
  return nullptr;
}

HWND WizardUser::Child(HWND page, const std::string& text, const std::string& className) {
  struct Search {
    std::string text, className;
    HWND found = nullptr;
  } search{text, className};
  EnumChildWindows(
      page,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[64] = "";
        GetClassNameA(w, cls, sizeof cls);
        if ((s->className.empty() || s->className == cls) && (s->text.empty() || WindowText(w) == s->text)) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      LPARAM(&search));
  return search.found;
}

bool WizardUser::Press(HWND page, const std::string& caption) {
  HWND button = Child(page, caption, "Button");
  if (!button) return false;
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

void WizardUser::WaitGone(HWND page) {
  for (int waited = 0; waited < 30000 && IsWindowVisible(page); waited += 20) Sleep(20);
}

bool WizardUser::Next(HWND page, const std::string& caption) {
  if (!Press(page, caption)) return false;
  WaitGone(page);
  return true;
}

HWND WizardUser::NextFrom(const std::string& title, const std::string& then) const {
  HWND page = WaitForPage(title);
  if (!page || !Next(page)) return nullptr;
  return WaitForPage(then);
}

void WizardUser::ReadAndAccept(HWND page) {
  HWND accept = Child(page, "I &accept the terms of the licence agreement", "Button");
  HWND next = Child(page, "&Next >", "Button");
  PostMessageA(Child(page, "", "Edit"), WM_VSCROLL, SB_BOTTOM, 0);
  for (int i = 0; i < 200 && !IsWindowEnabled(accept); ++i) Sleep(20);
  PostMessageA(accept, BM_CLICK, 0, 0);
  for (int i = 0; i < 200 && !IsWindowEnabled(next); ++i) Sleep(20);
}

bool WizardUser::CancelAt(HWND page) const {
  if (!Press(page, "Cancel")) return false;
  HWND box = WaitForMessageBox(GetProcessId(process_), 30000);
  if (!box) return false;
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), LPARAM(GetDlgItem(box, IDYES)));
  for (int waited = 0; waited < 30000 && IsWindow(box); waited += 20) Sleep(20);
  return true;
}

std::string ControlText(HWND control) {
  std::wstring wide(size_t(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  SendMessageW(control, WM_GETTEXT, WPARAM(wide.size()), LPARAM(wide.data()));
  std::string text(wide.size() * 2, '\0');
  text.resize(
      size_t(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), int(text.size()), nullptr, nullptr)));
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

bool SaveWindowBitmap(HWND window, const std::string& path) {
  RECT r;
  GetWindowRect(window, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  int stride = (width * 3 + 3) & ~3;
  std::string pixels(size_t(stride) * size_t(height), '\0');
  GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = DWORD(file.bfOffBits + pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  bytes += pixels;
  return WriteFileBytes(path, bytes);
}

}  // namespace test
}  // namespace vornik
