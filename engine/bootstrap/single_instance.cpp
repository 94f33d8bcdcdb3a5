/*
 * Keeps the marker in one module-wide handle opened with no sharing, and records its path in the
 * engine state so that ReleaseSingleInstanceMarker can close and delete it.
 */
#include "engine/bootstrap/single_instance.h"

#include <windows.h>

#include "engine/common/handles.h"
#include "engine/script/engine_state.h"

namespace vornik {

namespace {
UniqueFile g_marker;  // open for the life of the run, shared with nobody
}  // namespace

bool HoldSingleInstanceMarker(const std::string& path) {
  UniqueFile f(
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Only a sharing violation means another holder; every other failure lets the run go on.
  if (!f) return GetLastError() != ERROR_SHARING_VIOLATION;
  g_marker = std::move(f);
  Engine().SingleInstanceMarker = path;
  return true;
}

void ReleaseSingleInstanceMarker() {
  EngineState& e = Engine();
  // Checking the handle keeps a second release, or one without a hold, from deleting anything.
  if (!g_marker) return;
  g_marker.reset();
  DeleteFileA(e.SingleInstanceMarker.c_str());
  e.SingleInstanceMarker.clear();
}

}  // namespace vornik
