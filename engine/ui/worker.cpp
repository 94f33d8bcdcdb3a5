#include "engine/ui/worker.h"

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

}  // namespace

bool CancellableWait(TWorkerThread& worker, bool progressCheck, bool copyTick) {
  bool cancelled = false;
  bool watching = false;
  DWORD periodStart = 0;
  while (!worker.Finished()) {
    WaitStep(worker.Handle());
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
  return !cancelled;
}

}  // namespace vornik
