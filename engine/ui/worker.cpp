#include "engine/ui/worker.h"

#include <mutex>

#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "engine/ui/wait_step.h"

namespace vornik {

TWorkerThread::TWorkerThread(Body body) : state_(std::make_shared<State>()) { state_->body = std::move(body); }

TWorkerThread::~TWorkerThread() {
  if (thread_) CloseHandle(thread_);
}

DWORD WINAPI TWorkerThread::Entry(LPVOID parameter) {
  // the thread owns one share of the state, whatever happens to the object that started it
  std::unique_ptr<std::shared_ptr<State>> owned(static_cast<std::shared_ptr<State>*>(parameter));
  std::shared_ptr<State> state = *owned;
  TWorkerThread view(state);
  try {
    state->body(view);
  } catch (...) {
    // a worker's failure ends the worker, never the process
  }
  state->finished = true;
  return 0;
}

bool TWorkerThread::Start() {
  auto share = std::make_unique<std::shared_ptr<State>>(state_);
  thread_ = CreateThread(nullptr, 0, Entry, share.get(), 0, nullptr);
  if (!thread_) return false;
  share.release();  // the thread took it
  return true;
}

namespace {

// The one call a worker may hand to the main thread at a time.
struct SynchronizedCall {
  std::mutex lock;
  const std::function<void()>* call = nullptr;
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> mainThread{0};
};

SynchronizedCall& Pending() {
  static SynchronizedCall pending;
  return pending;
}

void RunSynchronizedCall() {
  SynchronizedCall& p = Pending();
  const std::function<void()>* call = nullptr;
  {
    std::lock_guard<std::mutex> g(p.lock);
    call = p.call;
    p.call = nullptr;
  }
  if (!call) return;
  try {
    (*call)();
  } catch (...) {
  }
  SetEvent(p.done);
}

}  // namespace

void Synchronize(const std::function<void()>& call) {
  SynchronizedCall& p = Pending();
  DWORD main = p.mainThread;
  if (Engine().Silent || main == 0 || main == GetCurrentThreadId()) {
    call();
    return;
  }
  static std::mutex oneAtATime;
  std::lock_guard<std::mutex> g(oneAtATime);
  {
    std::lock_guard<std::mutex> l(p.lock);
    p.call = &call;
  }
  PostThreadMessageA(main, WM_NULL, 0, 0);  // wakes the main thread's wait
  WaitForSingleObject(p.done, INFINITE);
}

bool CancellableWait(TWorkerThread& worker, bool progressCheck, bool copyTick, WatchdogTimer timer) {
  if (!progressCheck && timer < WatchdogTimer::tra) timer = WatchdogTimer::tra;
  bool cancelled = false;
  auto givenUp = std::make_shared<bool>(false);
  Pending().mainThread = GetCurrentThreadId();
  while (!worker.Finished() && !*givenUp) {
    if (!cancelled && ToBool(GetVariable("VESK_IsCancelled"))) {
      cancelled = true;
      if (copyTick) AssignVariable("VESK_LastActiveTick", GetVariable("VESK_LastDelegateTick"), "Cancel");
      worker.RequestTerminate();
      // given up: the waiting goes on without the worker, which is left to end by itself
      // (ending it by force could leave the variable store's lock held for ever)
      EnableWorkerWatchdog(timer, [givenUp] { *givenUp = true; });
    }
    if (cancelled && Engine().Silent) {
      // a silent run waits without messages, but the watchdog's ticks arrive as messages
      HANDLE thread = worker.Handle();
      MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
      PumpMessages();
    } else {
      WaitStep(worker.Handle());
    }
    RunSynchronizedCall();
  }
  DisableWorkerWatchdog(timer);
  Pending().mainThread = 0;
  RunSynchronizedCall();
  return !cancelled;
}

}  // namespace vornik
