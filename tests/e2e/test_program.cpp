// A small program that setups under test run, wait for and end:
//   exit N                  ends with exit code N
//   sleep MS N              sleeps, then ends with N
//   args FILE ARG...        writes its current folder, the variable VORNIK_ENV and each
//                           argument after FILE (one per line) into FILE; ends with 3
//   window TITLE            shows a window of class "VornikTestWindow"; ends with 7 when closed
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(7);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

int ShowWindowUntilClosed(const char* title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VornikTestWindow";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
  if (!window) return 70;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return int(msg.wParam);
}

int WriteArguments(int argc, char** argv) {
  FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 71;
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  char env[256] = {};
  GetEnvironmentVariableA("VORNIK_ENV", env, sizeof env);
  std::fprintf(out, "cwd=%s\nenv=%s\n", folder, env);
  for (int i = 3; i < argc; ++i) std::fprintf(out, "[%s]\n", argv[i]);
  std::fclose(out);
  return 3;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = __argc;
  char** argv = __argv;
  if (argc < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "sleep" && argc > 3) {
    Sleep(DWORD(std::atoi(argv[2])));
    return std::atoi(argv[3]);
  }
  if (mode == "args" && argc > 2) return WriteArguments(argc, argv);
  if (mode == "window" && argc > 2) return ShowWindowUntilClosed(argv[2]);
  return 65;
}
