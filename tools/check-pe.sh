#!/bin/bash
# check-pe.sh OBJDUMP FILE [EXPORTS-LIST]
# Fails when FILE imports a mingw runtime DLL, or (given a list) when its export names
# differ from the list (one name per line).
set -eu
objdump=$1 file=$2 exports=${3:-}
dump=$("$objdump" -p "$file")
bad=$(printf '%s\n' "$dump" | grep -ioE 'DLL Name: *(libstdc\+\+[^ ]*|libgcc[^ ]*|libwinpthread[^ ]*|libssp[^ ]*)' || true)
if [ -n "$bad" ]; then
  echo "$file imports a mingw runtime library:"; echo "$bad"; exit 1
fi
if [ -n "$exports" ]; then
  # the name table of the export directory: lines "[ n] +base[ m] 0xXXXX Name"
  actual=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
           | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
  expected=$(grep -v '^\s*$' "$exports" | grep -v '^#' | sort)
  if [ "$actual" != "$expected" ]; then
    echo "$file: export names differ from $exports"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    exit 1
  fi
fi
echo "$file: ok"
