// Worker threads of the engine and the main thread's cancellable wait for them.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "engine/ui/main_window.h"

namespace vornik {

// A worker thread. Its body runs once; it polls TerminateRequested() and stops early when
// asked. The object may go while the thread still runs (a worker given up by its watchdog):
// the thread keeps its own share of the state and ends on its own.
class TWorkerThread {
 public:
  using Body = std::function<void(const TWorkerThread&)>;
  explicit TWorkerThread(Body body);
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  bool Start();
  void RequestTerminate() { state_->terminate = true; }
  bool TerminateRequested() const { return state_->terminate; }
  bool Finished() const { return state_->finished; }
  HANDLE Handle() const { return thread_; }

 private:
  struct State {
    Body body;
    std::atomic<bool> terminate{false};
    std::atomic<bool> finished{false};
  };
  // the thread's own view of the state
  explicit TWorkerThread(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static DWORD WINAPI Entry(LPVOID parameter);
  std::shared_ptr<State> state_;
  HANDLE thread_ = nullptr;
};

// Waits for the worker while the user interface stays alive. When VESK_IsCancelled turns
// true: VESK_LastActiveTick := VESK_LastDelegateTick (when `copyTick`), the worker is asked to
// terminate, and its watchdog timer of the main window starts (`timer`; without
// `progressCheck`, the "Run Program" timer): with `progressCheck` it gives the worker up once
// a 5-second period passes without a progress post, otherwise after the first 5 seconds.
// Returns false when the wait saw a cancel.
bool CancellableWait(TWorkerThread& worker, bool progressCheck, bool copyTick = true,
                     WatchdogTimer timer = WatchdogTimer::tdem);

// Runs `call` on the main thread while it waits in CancellableWait, and returns once it has
// run (a worker's dialogs are shown there). In a silent run, where the main thread only
// waits for the worker to end, `call` runs on the calling thread.
void Synchronize(const std::function<void()>& call);

}  // namespace vornik
