#!/usr/bin/env bash
# The core's compile against its derive speed, for a layout of unity units
# with an optimisation level each: what the build script would pay and
# what a derive would then cost.
#
# Usage: bench/levels.sh NAME UNIT...
#   UNIT is LEVEL:SOURCE[,SOURCE...] (sources relative to core/src), e.g.
#   bench/levels.sh split -O1:syntax/builder.cpp,abi.cpp -O0:syntax/parser.cpp,...
#
# Compiles the units as the build script does (-std=c++20 -fPIC
# -fvisibility=hidden, all at once) and prints one line: the compile's
# instructions (cachegrind, every process), its CPU seconds, its wall
# seconds on all cores and on two (taskset -c 0,1), and the instructions
# of one five-variant derive (kestrix_bench --derives, 500 against 0).
# Needs valgrind and the benchmark build of bench/CMakeLists.txt in
# ${KX_LEVELS_BENCH:-build/bench} (for the benchmark's own object and the
# lexer library).
# Work files go to ${KX_LEVELS_DIR:-/tmp/kx-levels}/NAME.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
core="$root/crates/kestrix-impl/core"
bench="${KX_LEVELS_BENCH:-$root/build/bench}"
name="$1"
shift
d="${KX_LEVELS_DIR:-/tmp/kx-levels}/$name"
rm -rf "$d"
mkdir -p "$d"

n=0
for unit in "$@"; do
  level="${unit%%:*}"
  : >"$d/u$n.cpp"
  for src in ${unit#*:}; do
    for s in ${src//,/ }; do echo "#include \"$core/src/$s\"" >>"$d/u$n.cpp"; done
  done
  echo "${CXX:-c++} -std=c++20 $level -fPIC -fvisibility=hidden -I $core/src -I $core/include -c $d/u$n.cpp -o $d/u$n.o" >"$d/cmd$n"
  n=$((n + 1))
done

# all_units [PREFIX...]: runs every unit's command at once, each after PREFIX.
all_units() {
  local i
  for ((i = 0; i < n; i++)); do "$@" sh "$d/cmd$i" & done
  wait
}
now() { date +%s.%N; }

t0=$(now)
for ((i = 0; i < n; i++)); do /usr/bin/time -f '%U %S' -o "$d/time$i" sh "$d/cmd$i" & done
wait
wall=$(echo "$(now) - $t0" | bc)
cpu=$(cat "$d"/time* | awk '{s += $1 + $2} END {printf "%.2f", s}')
t0=$(now)
all_units taskset -c 0,1
wall2=$(echo "$(now) - $t0" | bc)
for ((i = 0; i < n; i++)); do
  valgrind --tool=cachegrind --cache-sim=no --trace-children=yes \
    --cachegrind-out-file="$d/cg$i.%p" sh "$d/cmd$i" >/dev/null 2>&1 &
done
wait
ir=$(cat "$d"/cg*.* | awk '/^summary:/ {s += $2} END {printf "%.2f", s / 1e9}')

ar rcs "$d/libcore.a" "$d"/u*.o
${CXX:-c++} -o "$d/bench" "$bench/bench/CMakeFiles/kestrix_bench.dir/core_bench.cpp.o" \
  "$bench/libkestrix_lex.a" "$d/libcore.a" -lbenchmark -lpthread
derives() {
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$d/run.$1" \
    "$d/bench" --derives="$1" >/dev/null 2>&1
  awk '/^summary:/ {print $2}' "$d/run.$1"
}
base=$(derives 0)
per=$((($(derives 500) - base) / 500))
printf '%-24s units=%d compile=%sG cpu=%ss wall=%.2fs wall(2 cores)=%.2fs derive=%d\n' \
  "$name" "$n" "$ir" "$cpu" "$wall" "$wall2" "$per"
