// What the portable script engine needs of the operating system besides the locale
// (engine_texts.h). The Windows engine implements these in engine/bootstrap/host_win32.cpp;
// the native build, which runs the script engine in tests and benchmarks, in host_posix.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

uint32_t HostTickCount();  // milliseconds, wrapping like the system's tick count

}  // namespace vornik
