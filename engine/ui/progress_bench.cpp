// What progress costs: PostThreadProgress alone and under a worker posting as fast as it
// can, the per-second refresh (ReportProgress with the taskbar), and the share of a copying
// worker's time that posting after every 1 MiB chunk takes.
//   wine-run.sh PREFIX progress_bench.exe
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/script/engine_state.h"
#include "engine/script/progress.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"

using namespace vornik;

namespace {

double Seconds() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(frequency.QuadPart);
}

HWND g_target = nullptr;
HWND Target() { return g_target; }

// A copying worker: `blocks` blocks of the native copy's chunk size (1 MiB) written to a file
// (over and over within its first 64 MiB, as a copy's chunks reach the file cache), posting
// progress after each when asked.
double CopyWork(const std::string& file, size_t blocks, bool post) {
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  std::vector<char> block(1u << 20, 'x');
  double start = Seconds();
  for (size_t k = 0; k < blocks; ++k) {
    if (k % 64 == 0) SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    block[k % block.size()] = char(k);
    DWORD written = 0;
    WriteFile(out, block.data(), DWORD(block.size()), &written, nullptr);
    if (post) PostThreadProgress("Copying: file.bin", 0, int64_t(blocks), int64_t(k));
  }
  double took = Seconds() - start;
  CloseHandle(out);
  return took;
}

}  // namespace

int main() {
  Engine().Silent = false;
  for (const char* v : {"VESK_IsCancelled", "VESK_thCancelled"}) DefineVariable(v, "FALSE", "bench");
  for (const char* v : {"VESK_thProgress", "VESK_thMin", "VESK_LastDelegateTick", "VESK_LastActiveTick"})
    DefineVariable(v, "0", "bench");
  DefineVariable("VESK_thMax", "100", "bench");
  DefineVariable("VESK_thProgressText", "", "bench");
  DefineVariable("PROGRESSMODE", "", "bench");
  DefineVariable("CUSTOM_TASKBAR_PROGRESS_ENABLED", "FALSE", "bench");

  // 1. posting alone
  const int posts = 200000;
  double start = Seconds();
  for (int k = 0; k < posts; ++k) PostThreadProgress("Copying: file.bin", 0, posts, k);
  double alone = (Seconds() - start) / posts;
  std::printf("PostThreadProgress, one thread:                 %8.0f ns per post\n", alone * 1e9);

  // 2. the refresh, with a taskbar button and a worker posting as fast as it can
  g_target = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetTaskbarTargetSource(Target);
  SetTaskbarOverlay(false, false);  // the taskbar object comes with its first use
  std::atomic<bool> stop{false};
  std::atomic<long long> workerPosts{0};
  std::thread worker([&] {
    long long k = 0;
    while (!stop) {
      PostThreadProgress("Copying: file.bin", 0, 1000000, k % 1000000);
      ++k;
    }
    workerPosts = k;
  });
  const int refreshes = 2000;
  start = Seconds();
  for (int k = 0; k < refreshes; ++k) ReportProgress("$VESK$", true, 0, 0, 0);
  double refresh = (Seconds() - start) / refreshes;
  double workerStart = Seconds();
  Sleep(1000);
  stop = true;
  worker.join();
  double workerTime = Seconds() - workerStart + refreshes * refresh;
  std::printf("ReportProgress (the per-second refresh):        %8.1f us per refresh, %.4f %% of each second\n",
              refresh * 1e6, refresh * 100);
  std::printf("PostThreadProgress, worker flat out:            %8.0f ns per post (%lld posts)\n",
              workerTime / double(workerPosts) * 1e9, workerPosts.load());

  // 3. a copying worker with and without a post per chunk, while the user-interface
  // thread refreshes once a second
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string file = std::string(temp) + "progress-bench.tmp";
  const size_t blocks = 1280;  // 1.25 GiB written
  double quiet = 1e9, posting = 1e9;
  for (int round = 0; round < 3; ++round) {
    for (bool post : {false, true}) {
      double took = 0;
      std::atomic<bool> done{false};
      std::thread copying([&] {
        took = CopyWork(file, blocks, post);
        done = true;
      });
      for (;;) {
        for (int slice = 0; slice < 100 && !done; ++slice) Sleep(10);
        if (done) break;
        ReportProgress("$VESK$", true, 0, 0, 0);
      }
      copying.join();
      (post ? posting : quiet) = std::min(post ? posting : quiet, took);
    }
  }
  DeleteFileA(file.c_str());
  std::printf("Write of 1 MiB blocks to a file:                  %8.1f us per block, %.1f us with a post\n",
              quiet / blocks * 1e6, posting / blocks * 1e6);
  std::printf("Posting after every chunk costs the copy:       %8.2f %% of its time\n",
              (posting - quiet) / quiet * 100);
  std::printf("One post against one chunk's write:             %8.2f %% (the difference above is noise)\n",
              alone / (quiet / blocks) * 100);
  DestroyWindow(g_target);
  DestroyMainWindow();
  return 0;
}
