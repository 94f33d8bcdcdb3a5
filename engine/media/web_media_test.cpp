/*
 * Tests two parts of web media: which block names IsSafeBlockName accepts, and whether a user's
 * cancel ends a slowed download quickly. The cancel test runs TGrabMedia on a worker thread
 * against a loopback server, sets VESK_IsCancelled from a second thread, and times CancellableWait
 * until it returns.
 */
#include "engine/media/web_media.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/media/media_workers.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/worker.h"
#include "tests/support/http_server.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

TEST(WebMediaBlocks, NamesStayOneFolderInsideTheDataFolder) {
  // Dots inside a name are accepted; names that are empty, "." or "..", or that hold a separator,
  // a drive colon, a wildcard, a quote or a control character are rejected.
  for (const char* good : {"core", "Core Files", "v1.2", "a..b"}) EXPECT_TRUE(IsSafeBlockName(good)) << good;
  for (const char* bad : {"", ".", "..", "..\\x", "a\\b", "a/b", "C:", "C:x", "\\\\server", "a*", "a\"b", "a\tb"})
    EXPECT_FALSE(IsSafeBlockName(bad)) << bad;
}

TEST(WebMediaBlocks, ACancelStopsADownloadPromptly) {
  test::LoopbackHttpServer server;
  server.Serve("slow.7zip", std::string(4 << 20, 's'));  // some minutes at the slow pace
  server.Misbehave("slow.7zip", test::Misbehaviour::kSlow);
  test::ScratchFolder scratch("grab-cancel");
  auto grab = std::make_shared<TGrabMedia>();
  grab->urls = {server.Url("slow.7zip")};
  grab->target = scratch / "slow.7zip";
  grab->header = "Downloading Web Media: slow";
  TWorkerThread worker([grab](const TWorkerThread& self) { grab->Run(self); });
  ASSERT_TRUE(worker.Start());
  // the user's cancel, as a click would bring it: the variable set, and a message to wake
  // the waiting thread (the user interface's timers keep doing so)
  const DWORD waiting = GetCurrentThreadId();
  // Set only after CancellableWait returns, so the helper thread keeps waking the waiting thread
  // until then.
  std::atomic<bool> done{false};
  std::thread user([&] {
    Sleep(500);
    AssignVariable("VESK_IsCancelled", "TRUE", "Test");
    while (!done) {
      PostThreadMessageA(waiting, WM_NULL, 0, 0);
      Sleep(100);
    }
  });
  const DWORD start = GetTickCount();
  EXPECT_FALSE(CancellableWait(worker, true));
  done = true;
  user.join();
  // The cancel is a shared script variable, so it is cleared here to keep later tests from
  // starting out cancelled.
  AssignVariable("VESK_IsCancelled", "FALSE", "Test");
  // Ten seconds is far below the minutes that the 4 MiB body takes at the slow pace, so passing
  // means the cancel stopped the download.
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_TRUE(worker.Finished()) << "the download stopped itself, before the watchdog gave it up";
  EXPECT_FALSE(grab->succeeded);
}

}  // namespace
}  // namespace vornik
