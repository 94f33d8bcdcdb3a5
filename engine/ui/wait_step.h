// The message-pumping wait of the main thread while a worker runs.
#pragma once

#include <windows.h>

namespace vornik {

// One step: unless silent, handles one window message, waiting for one when none is pending
// (or until the worker ends, so a worker that posts nothing cannot leave the main thread
// waiting); when silent, waits until the worker has ended (nothing when there is none).
void WaitStep(HANDLE worker);
// Processes every pending window message.
void PumpMessages();

}  // namespace vornik
