#!/bin/bash
# check-library-loads.sh SOURCE-ROOT
# Fails when the product's code calls LoadLibrary (any form) anywhere but in
# engine/common/system_library.cpp. A library named without a full path is searched for,
# the program's folder first on many systems: system libraries go through
# LoadSystemLibrary, our own through LoadLibraryFromPath. Tests, fuzzers and benchmarks
# are not the product and may load what they like. The assembly-cache tools are programs of
# their own without the C++ library (a few kilobytes each, carried inside the engine); they
# load Fusion.dll by the full path of the framework's folder, which they build themselves.
set -eu
root=$1
cd "$root"
[ -d engine ] || { echo "check-library-loads.sh: no engine folder under $root" >&2; exit 2; }
found=$(grep -rnE --include='*.c' --include='*.cpp' --include='*.h' \
          '\b(LoadLibrary(Ex)?[AW]?|CoLoadLibrary|LoadPackagedLibrary|LoadModule)\s*\(' \
          engine archive launchers formats builder jni 2>/dev/null \
        | grep -vE '^[^:]*(_test|_tests|_fuzz|_bench|_standin)\.(c|cpp|h):' \
        | grep -vE '^engine/common/system_library\.cpp:' \
        | grep -vE '^engine/gactool/gac_tool\.cpp:[0-9]+:  HMODULE fusion = LoadLibraryExA\(library, ' \
        | grep -vE '^[^:]*:[0-9]+:\s*//' || true)
if [ -n "$found" ]; then
  echo "Libraries loaded past engine/common/system_library.h (bare names would be searched for"
  echo "beside the program): use LoadSystemLibrary or LoadLibraryFromPath."
  printf '%s\n' "$found"
  exit 1
fi
echo "no library is loaded past engine/common/system_library.h"
