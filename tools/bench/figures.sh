# shellcheck shell=bash
# The benchmarks' figures in the shell, as tests/support/bench_figures.h prints them in C++:
# minimum, median and maximum of repeated runs, and of interleaved pairs with their ratio.
# Sourced by the tools/bench-*.sh scripts.

# seconds since the epoch, to the nanosecond
now() { date +%s.%N; }

# seconds_of COMMAND [ARGS...]: runs the command (its output discarded) and prints the
# seconds it took
seconds_of() {
  local start
  start=$(now)
  "$@" >/dev/null
  echo "$(now) - $start" | bc -l
}

# build_setup_tools [NATIVE_TARGET...]: zelbuild (and the native targets named) and the win64
# engine and zel.lib, which a benchmark builds its setups with
build_setup_tools() {
  cmake --preset native >/dev/null
  cmake --build --preset native -j 2 --target zelbuild "$@" | tail -n 1
  cmake --preset win64 >/dev/null
  cmake --build --preset win64 -j 2 --target zelstub zel_lib | tail -n 1
}

# spread FORMAT NUMBER... -> "min A / median B / max C", each number in the printf FORMAT
spread() {
  local format=$1
  shift
  printf '%s\n' "$@" | sort -g | awk -v f="$format" '
    { v[NR] = $1 }
    END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "min " f " / median " f " / max " f, v[1], m, v[NR]
    }'
}

# ratios A B: the ratios of the numbers of two space-separated lists, pair by pair
ratios() {
  paste -d' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) |
    awk '{ printf "%s ", ($2 > 0 ? $1 / $2 : 0) }'
}

# time_pair OURS REFERENCE N: the N-th pair of interleaved runs of two commands that print
# their seconds, the order alternating with N; sets pair_ours and pair_reference
# shellcheck disable=SC2034  # read by the scripts that source this file
time_pair() {
  if [ $(($3 % 2)) = 0 ]; then
    pair_ours=$($1)
    pair_reference=$($2)
  else
    pair_reference=$($2)
    pair_ours=$($1)
  fi
}

# print_pairs WHAT OURS REFERENCE "OURS FIGURES" "REFERENCE FIGURES" [UNIT]
# The three lines of a paired figure: each side, then the ratio ours / reference.
print_pairs() {
  local what=$1 ours=$2 reference=$3 a=$4 b=$5 unit=${6:-s}
  local n
  n=$(wc -w <<<"$a")
  printf '%s (%d interleaved pairs after a warm-up)\n' "$what" "$n"
  # shellcheck disable=SC2086
  printf '  %s: %s %s\n' "$ours" "$(spread %.3f $a)" "$unit"
  # shellcheck disable=SC2086
  printf '  %s: %s %s\n' "$reference" "$(spread %.3f $b)" "$unit"
  # shellcheck disable=SC2086,SC2046
  printf '  ratio %s / %s: %s\n' "$ours" "$reference" "$(spread %.2f $(ratios "$a" "$b"))"
}

# print_runs LABEL "FIGURES" [UNIT] [FORMAT]: one line of repeated runs
print_runs() {
  local label=$1 figures=$2 unit=${3-s} format=${4:-%.3f}
  # shellcheck disable=SC2086
  printf '  %s: %s%s (%d runs after a warm-up)\n' "$label" "$(spread "$format" $figures)" "${unit:+ $unit}" \
    "$(wc -w <<<"$figures")"
}
