#include "engine/ui/worker.h"

#include <mutex>

#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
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

constexpr DWORD kWatchdogPeriod = 5000;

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

bool CancellableWait(TWorkerThread& worker, bool progressCheck, bool copyTick) {
  bool cancelled = false;
  bool watching = false;
  DWORD periodStart = 0;
  Pending().mainThread = GetCurrentThreadId();
  while (!worker.Finished()) {
    WaitStep(worker.Handle());
    RunSynchronizedCall();
    if (worker.Finished()) break;
    if (!cancelled && ToBool(GetVariable("VESK_IsCancelled"))) {
      cancelled = true;
      if (copyTick) AssignVariable("VESK_LastActiveTick", GetVariable("VESK_LastDelegateTick"), "Cancel");
      worker.RequestTerminate();
      watching = true;
      periodStart = GetTickCount();
    }
    if (watching && GetTickCount() - periodStart >= kWatchdogPeriod) {
      std::string delegate = GetVariable("VESK_LastDelegateTick");
      if (progressCheck && delegate != GetVariable("VESK_LastActiveTick")) {
        // the worker posted progress during the period: it gets another one
        AssignVariable("VESK_LastActiveTick", delegate, "Watchdog");
        periodStart = GetTickCount();
      } else {
        // given up: the waiting goes on without it; the thread is left to end by itself
        // (ending it by force could leave the variable store's lock held for ever)
        break;
      }
    }
    // in a silent run WaitStep waits for the thread itself; a wake-up every 100 ms keeps the
    // watchdog ticking meanwhile
    if (watching) WaitForSingleObject(worker.Handle(), 100);
  }
  Pending().mainThread = 0;
  RunSynchronizedCall();
  return !cancelled;
}

}  // namespace vornik
