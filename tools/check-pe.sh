#!/bin/bash
# check-pe.sh OBJDUMP FILE [--exports LIST] [--imports LIST]
# Fails when FILE imports a mingw runtime DLL; with --exports, when its export names differ
# from LIST; with --imports, when it imports a DLL that LIST does not name (letter case
# aside). Lists hold one name a line; "#" starts a comment line.
set -eu
objdump=$1 file=$2
shift 2
exports= imports=
while [ $# -gt 0 ]; do
  case $1 in
    --exports) exports=$2; shift 2 ;;
    --imports) imports=$2; shift 2 ;;
    *) echo "check-pe.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
listed() { grep -v '^\s*#' "$1" | grep -v '^\s*$' | sed 's/\s*$//'; }

dump=$("$objdump" -p "$file")
bad=$(printf '%s\n' "$dump" | grep -ioE 'DLL Name: *(libstdc\+\+[^ ]*|libgcc[^ ]*|libwinpthread[^ ]*|libssp[^ ]*)' || true)
if [ -n "$bad" ]; then
  echo "$file imports a mingw runtime library:"; echo "$bad"; exit 1
fi
if [ -n "$imports" ]; then
  # the product delay-loads nothing; a delay import directory would hide names from this check
  if printf '%s\n' "$dump" | grep -qE '^Entry d [0-9a-fA-F]*[1-9a-fA-F][0-9a-fA-F]* .*Delay Import Directory'; then
    echo "$file has a delay import directory: its libraries must pass this check too"; exit 1
  fi
  # the import directory's names, and every library name in the import section: mingw's
  # delay-load libraries put theirs there without filling in the delay import directory
  idata=$(mktemp)
  trap 'rm -f "$idata"' EXIT
  "${objdump%objdump}objcopy" -O binary --only-section=.idata "$file" "$idata" 2>/dev/null || : >"$idata"
  actual=$( (printf '%s\n' "$dump" | sed -n 's/^\s*DLL Name: *\(.*\)$/\1/p'
             strings -a "$idata" | grep -ioE '^[a-z0-9_.-]+\.dll$' || true) | tr 'A-Z' 'a-z' | sort -u)
  allowed=$(listed "$imports" | tr 'A-Z' 'a-z' | sort -u)
  extra=$(comm -23 <(printf '%s\n' "$actual") <(printf '%s\n' "$allowed") | grep -v '^$' || true)
  if [ -n "$extra" ]; then
    echo "$file imports libraries that $imports does not allow (load them with LoadSystemLibrary):"
    printf '%s\n' "$extra"
    exit 1
  fi
fi
if [ -n "$exports" ]; then
  # the name table of the export directory: lines "[ n] +base[ m] 0xXXXX Name"
  actual=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
           | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
  expected=$(listed "$exports" | sort)
  if [ "$actual" != "$expected" ]; then
    echo "$file: export names differ from $exports"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
    exit 1
  fi
fi
echo "$file: ok"
