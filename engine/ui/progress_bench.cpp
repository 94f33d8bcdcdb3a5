// What progress costs: PostThreadProgress alone and under a worker posting as fast as it
// can, the per-second refresh (ReportProgress with the taskbar), each in repeated runs; and a
// copying worker posting after every 1 MiB chunk against the same copy without the posts, in
// interleaved pairs (the posts' share of the copy's time).
//   wine-run.sh PREFIX progress_bench.exe
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/script/engine_state.h"
#include "engine/script/progress.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "tests/support/bench_figures.h"

using namespace vornik;

namespace {

namespace bench = zel::bench;

HWND g_target = nullptr;
HWND Target() { return g_target; }

// A copying worker: `blocks` blocks of the native copy's chunk size (1 MiB) written to a file
// (over and over within its first 64 MiB, as a copy's chunks reach the file cache), posting
// progress after each when asked.
double CopyWork(const std::string& file, size_t blocks, bool post) {
  HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  std::vector<char> block(1u << 20, 'x');
  auto start = std::chrono::steady_clock::now();
  for (size_t k = 0; k < blocks; ++k) {
    if (k % 64 == 0) SetFilePointer(out, 0, nullptr, FILE_BEGIN);
    block[k % block.size()] = char(k);
    DWORD written = 0;
    WriteFile(out, block.data(), DWORD(block.size()), &written, nullptr);
    if (post) PostThreadProgress("Copying: file.bin", 0, int64_t(blocks), int64_t(k));
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

  // 1. posting alone: seconds a post, each run 200,000 posts
  const int posts = 200000;
  std::vector<double> alone = bench::TimeRuns([&] {
    return bench::SecondsOf([&] {
             for (int k = 0; k < posts; ++k) PostThreadProgress("Copying: file.bin", 0, posts, k);
           }) /
           posts;
  });
  bench::PrintRuns("PostThreadProgress, one thread, a post", alone, "ns", 1e9);

  // 2. the refresh, with a taskbar button and a worker posting as fast as it can
  g_target = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetTaskbarTargetSource(Target);
  SetTaskbarOverlay(false, false);  // the taskbar object comes with its first use
  std::vector<double> refreshes, workerPosts;
  bench::TimeRuns([&] {
    std::atomic<bool> stop{false};
    std::atomic<long long> count{0};
    std::thread worker([&] {
      long long k = 0;
      while (!stop) {
        PostThreadProgress("Copying: file.bin", 0, 1000000, k % 1000000);
        ++k;
      }
      count = k;
    });
    const int n = 500;
    double refresh = bench::SecondsOf([&] {
                       for (int k = 0; k < n; ++k) ReportProgress("$VESK$", true, 0, 0, 0);
                     }) /
                     n;
    double workerTime = bench::SecondsOf([] { Sleep(250); }) + n * refresh;
    stop = true;
    worker.join();
    refreshes.push_back(refresh);
    workerPosts.push_back(workerTime / double(std::max(1LL, count.load())));
    return refresh;
  });
  refreshes.erase(refreshes.begin());  // the warm-up's
  workerPosts.erase(workerPosts.begin());
  bench::PrintRuns("ReportProgress (the per-second refresh), a refresh", refreshes, "us", 1e6);
  bench::PrintRuns("PostThreadProgress, a worker posting flat out, a post", workerPosts, "ns", 1e9);

  // 3. a copying worker with and without a post per chunk, while the user-interface thread
  // refreshes once a second
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string file = std::string(temp) + "progress-bench.tmp";
  const size_t blocks = 1280;  // 1.25 GiB written
  auto copy = [&](bool post) {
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
    return took;
  };
  bench::Pairs p = bench::TimePairs([&] { return copy(true); }, [&] { return copy(false); }, 5);
  DeleteFileA(file.c_str());
  bench::PrintPairs("a copy of 1,280 blocks of 1 MiB, a post after each block against none", "posting", "no posts", p);
  const double chunk = bench::SpreadOf(p.reference).median / double(blocks);
  std::printf("  one post (median) against one chunk's write (median): %.3f %%\n",
              bench::SpreadOf(alone).median / chunk * 100);
  DestroyWindow(g_target);
  DestroyMainWindow();
  return 0;
}
