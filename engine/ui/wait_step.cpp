/*
 * Handles main-thread messages while a worker runs: each message goes first to the main window's
 * handler, else to translation and dispatch. WaitStep handles at most one message per call and
 * blocks until one arrives or the worker ends.
 */
#include "engine/ui/wait_step.h"

#include "engine/script/engine_state.h"
#include "engine/ui/main_window.h"

namespace vornik {

namespace {
void Dispatch(MSG& msg) {
  if (HandleMainWindowMessage(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}
}  // namespace

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
}

void WaitStep(HANDLE worker) {
  if (Engine().Silent) {
    if (worker) WaitForSingleObject(worker, INFINITE);
    return;
  }
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    Dispatch(msg);
    return;
  }
  DWORD n = worker ? 1 : 0;
  // With no worker the count is zero, so only new input ends this wait.
  MsgWaitForMultipleObjects(n, worker ? &worker : nullptr, FALSE, INFINITE, QS_ALLINPUT);
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
}

}  // namespace vornik
