// Pictures of the default wizard pages: each text dialog of a folder is compiled, loaded,
// prepared with the variables of a sample product and shown, and its window is saved as a
// bitmap.
//   dialog_screenshots.exe DIALOG_FOLDER OUTPUT_FOLDER
// (run through tools/gui-test.sh, which gives it a display; tools/dialog-screenshots.sh turns
// the bitmaps into PNG files).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/components.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/wait_step.h"
#include "formats/form_stream.h"
#include "formats/form_text.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace {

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
  return vornik::WriteFileBytes(path, bytes);
}

void Pump(int milliseconds) {
  DWORD end = GetTickCount() + DWORD(milliseconds);
  while (GetTickCount() < end) {
    vornik::PumpMessages();
    Sleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vornik;
  if (argc < 3) {
    std::fprintf(stderr, "usage: dialog_screenshots DIALOG_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  std::string source = IncludeTrailingBackslash(argv[1]);
  std::string output = IncludeTrailingBackslash(argv[2]);
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "zelshots" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  CreateDirectoryA(output.c_str(), nullptr);

  // a sample product
  DefineVariable("TITLE", "Mirrowen", "sample");
  DefineVariable("TARGETDIR", "C:\\Program Files\\Pellory\\Mirrowen", "sample");
  DefineVariable("STARTMENU", "Mirrowen", "sample");
  DefineVariable("PROGRESSTEXT", "Copying Mirrowen.exe", "sample");
  DefineVariable("PROGRESS", "62", "sample");
  DefineVariable("RUNAPP", "TRUE", "sample");
  DefineVariable("VESKLOGO", "TRUE", "sample");
  Components().DefineComponent("Application", true, "The Mirrowen application and its runtime.");
  Components().DefineComponent("Application\\Help", true, "The user guide.");
  Components().DefineComponent("Samples", false, "Sample projects to start from.");
  Components().SetSize("Application", 48234496);
  Components().SetSize("Application\\Help", 2621440);
  Components().SetSize("Samples", 734003);
  std::string licence = "MIRROWEN LICENSE AGREEMENT\r\n\r\n";
  for (int i = 1; i <= 40; ++i)
    licence += std::to_string(i) + ". The terms of this agreement apply to the software and its documentation.\r\n";
  WriteFileBytes(folder + "license.txt", licence);

  const char* const pages[] = {"Welcome", "Licence",  "Destination", "Components",
                               "Ready",   "Progress", "Finish",      "Maintenance"};
  InitDialogRuntime(folder);
  int key = 0;
  for (const char* page : pages) {
    std::string text, rules;
    if (!ReadFileBytes(source + page + ".zdf", text)) {
      std::fprintf(stderr, "missing %s.zdf\n", page);
      return 1;
    }
    ReadFileBytes(source + page + ".zelf", rules);
    std::string dfm = folder + page + ".dfm";
    WriteFileBytes(dfm, WriteFormStream(ReadFormText(text)));
    WriteFileBytes(dfm + ".zelf", rules);
    LoadDialog(std::to_string(key++), dfm);
  }
  std::string result;
  for (int i = 0; i < key; ++i) {
    if (i > 0) DetachDialog(std::to_string(i - 1));
    PrepareDialog(std::to_string(i));
    RunDialog(std::to_string(i), result, false);
    Pump(300);
    if (!SaveWindowBitmap(DialogWindow(std::to_string(i)), output + pages[i] + ".bmp")) return 1;
  }
  FreeDialogRuntime();
  return 0;
}
