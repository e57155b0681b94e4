#!/usr/bin/env bash
# The derive's build script on platforms this machine is not: its binary
# (built by cargo as usual) is run with the variables cargo would set for
# MSVC, Apple, MinGW, FreeBSD and Linux targets, against recording
# stand-ins for the compiler, the archiver and rustc (tests/tools/stand-in)
# on PATH. Checked: the commands it runs, the link lines and rerun
# directives it prints, where each tool variable comes from, the C++
# runtime it links, which default compiler it picks and how it falls back
# to the next one, the message without a compiler, and that the `provide`
# probe runs once: in this script, not again in the runtime crate's.
#
# Usage: tests/tools/build-script.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# build_script PACKAGE: the path of the package's build script binary.
build_script() {
  cargo build --offline -p "$1" --message-format=json 2>/dev/null |
    grep -o "\"filenames\":\\[\"[^\"]*/build/$1-[0-9a-f]*/build-script-build\"" |
    sed 's/.*\["//; s/"$//' | tail -1
}
script="$(build_script kestrix-impl)"
runtime_script="$(build_script kestrix)"
if [[ ! -x "$script" || ! -x "$runtime_script" ]]; then
  echo "build-script: cannot find the build script binaries" >&2
  exit 1
fi

# tool_dir DIR TOOL...: a directory of stand-ins named TOOL.
tool_dir() {
  mkdir -p "$1"
  local tool
  for tool in "${@:2}"; do
    ln -s "$root/tests/tools/stand-in" "$1/$tool"
  done
}
bin="$work/bin"
tool_dir "$bin" cl.exe lib.exe clang++ c++ g++ ar rustc wrap
mkdir "$work/empty"
# The system's own compilers stay off PATH: the stand-ins need only sed.
sys="$work/sys"
mkdir "$sys"
ln -s "$(command -v sed)" "$sys/sed"
core="$root/crates/kestrix-impl/core"

# Targets: the triple (as TARGET and HOST) and the cfg variables.
msvc=(TARGET=x86_64-pc-windows-msvc HOST=x86_64-pc-windows-msvc CARGO_CFG_TARGET_ENV=msvc
  CARGO_CFG_TARGET_OS=windows CARGO_CFG_TARGET_VENDOR=pc CARGO_CFG_TARGET_FAMILY=windows
  CARGO_CFG_TARGET_FEATURE=fxsr,sse,sse2)
apple=(TARGET=aarch64-apple-darwin HOST=aarch64-apple-darwin CARGO_CFG_TARGET_ENV=
  CARGO_CFG_TARGET_OS=macos CARGO_CFG_TARGET_VENDOR=apple CARGO_CFG_TARGET_FAMILY=unix
  CARGO_CFG_TARGET_FEATURE=neon)
mingw=(TARGET=x86_64-pc-windows-gnu HOST=x86_64-pc-windows-gnu CARGO_CFG_TARGET_ENV=gnu
  CARGO_CFG_TARGET_OS=windows CARGO_CFG_TARGET_VENDOR=pc CARGO_CFG_TARGET_FAMILY=windows
  CARGO_CFG_TARGET_FEATURE=fxsr,sse,sse2)
linux=(TARGET=x86_64-unknown-linux-gnu HOST=x86_64-unknown-linux-gnu CARGO_CFG_TARGET_ENV=gnu
  CARGO_CFG_TARGET_OS=linux CARGO_CFG_TARGET_VENDOR=unknown CARGO_CFG_TARGET_FAMILY=unix
  CARGO_CFG_TARGET_FEATURE=fxsr,sse,sse2)
freebsd=(TARGET=x86_64-unknown-freebsd HOST=x86_64-unknown-freebsd CARGO_CFG_TARGET_ENV=
  CARGO_CFG_TARGET_OS=freebsd CARGO_CFG_TARGET_VENDOR=unknown CARGO_CFG_TARGET_FAMILY=unix
  CARGO_CFG_TARGET_FEATURE=fxsr,sse,sse2)
libcxx_header=/usr/include/c++/v1/__config
libstdcxx_header=/usr/include/x86_64-linux-gnu/c++/12/bits/c++config.h

failures=0
fail() {
  echo "FAIL: $case: $*" >&2
  failures=$((failures + 1))
}

# run NAME VAR=VALUE...: runs the build script in a clean environment with
# the stand-ins on PATH, two units; its stdout, stderr and the stand-ins'
# log land in $work/NAME.
run() {
  case="$1"
  shift
  d="$work/$case"
  mkdir -p "$d/out"
  : >"$d/log"
  rc=0
  env -i PATH="$bin:$sys" CARGO_MANIFEST_DIR="$root/crates/kestrix-impl" OUT_DIR="$d/out" \
    NUM_JOBS=2 OPT_LEVEL=0 PROFILE=debug DEBUG=true RUSTC=rustc KX_STANDIN_LOG="$d/log" \
    "$@" "$script" >"$d/stdout" 2>"$d/stderr" || rc=$?
  out="$d/out"
}
ok() { ((rc == 0)) || fail "exit status $rc: $(cat "$d/stderr")"; }
# has FILE TEXT / lacks FILE TEXT: a whole line, or with -F any substring.
has() { grep -qxF -- "$2" "$1" || fail "no line '$2' in $(basename "$1")"; }
contains() { grep -qF -- "$2" "$1" || fail "'$2' not in $(basename "$1")"; }
lacks() { if grep -qF -- "$2" "$1"; then fail "unexpected '$2' in $(basename "$1")"; fi; }
lacks_line() { if grep -qxF -- "$2" "$1"; then fail "unexpected line '$2' in $(basename "$1")"; fi; }
runs() { grep -c "^$1 " "$d/log" || true; }
# link_lines EXPECTED...: the rustc-link-lib lines, in order.
link_lines() {
  local got want
  got="$(grep '^cargo::rustc-link-lib=' "$d/stdout" | sed 's/^cargo::rustc-link-lib=//' | tr '\n' ' ')"
  want="$*"
  [[ "$got" == "$want${want:+ }" ]] || fail "links '$got', want '$want'"
}

# MSVC: cl.exe options, lib.exe, no C++ runtime link line, no dependency
# files (the core's directory is watched instead).
run msvc "${msvc[@]}"
ok
(($(runs cl.exe) == 2)) || fail "$(runs cl.exe) cl.exe runs, want 2"
for i in 0 1; do
  has "$d/log" "cl.exe /nologo /std:c++20 /EHsc /O1 /MD /I$core/src /I$core/include /c $out/kestrix_core_$i.cpp /Fo$out/kestrix_core_$i.obj"
done
has "$d/log" "lib.exe /NOLOGO /OUT:$out/kestrix_core.lib $out/kestrix_core_0.obj $out/kestrix_core_1.obj"
(($(runs rustc) == 1)) || fail "$(runs rustc) rustc probes, want 1"
link_lines static=kestrix_core
has "$d/stdout" "cargo::rustc-link-search=native=$out"
has "$d/stdout" "cargo::rerun-if-changed=$core"
has "$d/stdout" "cargo::metadata=provide=0"
lacks "$d/stdout" "cargo::rustc-cfg="
for var in CXX CXXFLAGS AR; do
  for name in "${var}_x86_64-pc-windows-msvc" "${var}_x86_64_pc_windows_msvc" "HOST_$var" "$var"; do
    has "$d/stdout" "cargo::rerun-if-env-changed=$name"
  done
done
has "$d/stdout" "cargo::rerun-if-env-changed=KESTRIX_CXX_STDLIB"

# Where each variable comes from: the triple with dashes, with
# underscores, HOST_ (TARGET_ when the target is not the host), plain.
# A statically linked C runtime is /MT.
run msvc-vars "${msvc[@]/%fxsr,sse,sse2/crt-static,sse2}" \
  "CXX_x86_64-pc-windows-msvc=wrap cl.exe /DFROM_DASHES" CXX_x86_64_pc_windows_msvc=none \
  HOST_CXX=none CXX=none CXXFLAGS_x86_64_pc_windows_msvc=/DFROM_UNDERSCORES \
  HOST_CXXFLAGS=/DNOT_THIS HOST_AR="lib.exe /LTCG" AR=none
ok
(($(runs wrap) == 2)) || fail "CXX_<triple> not used: $(cat "$d/log")"
contains "$d/log" "cl.exe /DFROM_DASHES /nologo /std:c++20 /EHsc /O1 /MT /I$core/src /I$core/include /DFROM_UNDERSCORES /c"
lacks "$d/log" "NOT_THIS"
contains "$d/log" "lib.exe /LTCG /NOLOGO /OUT:"
run cross-vars "${linux[@]}" HOST=aarch64-unknown-linux-gnu HOST_CXX=none \
  TARGET_CXX="c++ -DFROM_TARGET" CXX=none TARGET_CXXFLAGS=-DTARGET_FLAGS CXXFLAGS=-DNOT_THIS
ok
contains "$d/log" "c++ -DFROM_TARGET -std=c++20"
contains "$d/log" "-DTARGET_FLAGS -MD"
lacks "$d/log" "NOT_THIS"

# Apple: the GNU-style driver (clang++ first) and ar, libc++.
run apple "${apple[@]}" KX_STANDIN_SYSTEM_HEADER="$libcxx_header"
ok
for i in 0 1; do
  has "$d/log" "clang++ -std=c++20 -O0 -fPIC -fvisibility=hidden -I $core/src -I $core/include -MD -MF $out/kestrix_core_$i.d -c $out/kestrix_core_$i.cpp -o $out/kestrix_core_$i.o"
done
has "$d/log" "ar crs $out/libkestrix_core.a $out/kestrix_core_0.o $out/kestrix_core_1.o"
link_lines static=kestrix_core c++
# The units include every listed source once, in list order (each takes the
# next run of the list), and neither is empty.
listed="$(grep -v '^#' "$core/sources.txt" | grep . | sed "s|^|#include \"$core/src/|; s|\$|\"|")"
[[ "$(cat "$out/kestrix_core_0.cpp" "$out/kestrix_core_1.cpp")" == "$listed" ]] ||
  fail "the units do not include the list in order: $(cat "$out"/kestrix_core_*.cpp)"
[[ -s "$out/kestrix_core_0.cpp" && -s "$out/kestrix_core_1.cpp" ]] || fail "an empty unit"
# The sources the units included are watched; the generated units and the
# system headers are not.
while IFS= read -r src; do
  [[ -z "$src" || "$src" == \#* ]] || has "$d/stdout" "cargo::rerun-if-changed=$core/src/$src"
done <"$core/sources.txt"
lacks "$d/stdout" "rerun-if-changed=$out"
lacks "$d/stdout" "rerun-if-changed=$libcxx_header"
lacks_line "$d/stdout" "cargo::rerun-if-changed=$core"
# A compile that succeeds with output shows its first line that is neither
# blank nor the unit's name (which cl.exe prints first) as a warning.
run msvc-warning "${msvc[@]}" KX_STANDIN_OUTPUT=' \t\r\nwarning C4100: unused\r\nsecond\r\n'
ok
has "$d/stdout" "cargo::warning=warning C4100: unused"
lacks "$d/stdout" "cargo::warning=kestrix_core"
lacks "$d/stdout" "cargo::warning=second"
# The number of units follows cargo's NUM_JOBS, at most three; a value that
# is not a number gives three.
n=0
while read -r jobs want; do
  n=$((n + 1))
  run "jobs-$n" "${linux[@]}" NUM_JOBS="${jobs#=}"
  ok
  (($(runs clang++) == want)) || fail "NUM_JOBS='${jobs#=}': $(runs clang++) compiles, want $want"
done <<'CASES'
=1 1
=0 1
=+1 1
=2 2
=3 3
=15 3
= 3
=1x 3
=99999999999999999999999 3
CASES

# MinGW: no -fPIC or visibility for Windows, libstdc++.
run mingw "${mingw[@]}"
ok
has "$d/log" "clang++ -std=c++20 -O0 -I $core/src -I $core/include -MD -MF $out/kestrix_core_0.d -c $out/kestrix_core_0.cpp -o $out/kestrix_core_0.o"
link_lines static=kestrix_core stdc++

# The C++ runtime, Linux and FreeBSD: the headers the compiler read decide,
# then a -stdlib= flag, then the platform; KESTRIX_CXX_STDLIB overrides.
# A wrapper with arguments in CXX runs with them, before kestrix's flags.
while read -r name target header flags stdlib want; do
  vars=() extra=''
  [[ "$header" == - ]] || vars+=(KX_STANDIN_SYSTEM_HEADER="${!header}")
  [[ "$flags" == - ]] || vars+=(CXXFLAGS="$flags") extra="$flags "
  [[ "$stdlib" == - ]] || vars+=(KESTRIX_CXX_STDLIB="${stdlib#=}")
  target="$target[@]"
  run "$name" "${!target}" CXX="wrap c++ -m64" "${vars[@]}"
  ok
  has "$d/log" "wrap c++ -m64 -std=c++20 -O0 -fPIC -fvisibility=hidden -I $core/src -I $core/include $extra-MD -MF $out/kestrix_core_0.d -c $out/kestrix_core_0.cpp -o $out/kestrix_core_0.o"
  has "$d/log" "c++ -m64 -std=c++20 -O0 -fPIC -fvisibility=hidden -I $core/src -I $core/include $extra-MD -MF $out/kestrix_core_1.d -c $out/kestrix_core_1.cpp -o $out/kestrix_core_1.o"
  # shellcheck disable=SC2086
  link_lines static=kestrix_core ${want#-}
done <<'CASES'
linux-libstdcxx      linux   libstdcxx_header  -                -         stdc++
linux-libcxx         linux   libcxx_header     -                -         c++
linux-flag           linux   -                 -stdlib=libc++   -         c++
linux-headers-win    linux   libstdcxx_header  -stdlib=libc++   -         stdc++
linux-default        linux   -                 -                -         stdc++
freebsd-default      freebsd -                 -                -         c++
freebsd-gcc          freebsd libstdcxx_header  -                -         stdc++
linux-override       linux   libstdcxx_header  -                =c++abi   c++abi
linux-none           linux   libstdcxx_header  -                =         -
CASES

# The default compilers: the first of clang++, c++ and g++ that can be run
# builds every unit. One that runs but fails on a unit (KX_STANDIN_FAIL) is
# followed by the next, which compiles every unit again; the objects, the
# link lines and the watched files are that one's. When the last one fails
# too, its output is reported with the names of those tried. A compiler
# that a variable names is used alone, whether it fails or not.
# Columns: the compilers on PATH, the failing ones, CXX, then the runs of
# clang++, c++ and g++, and the exit status.
while read -r name present failing cxx want_clang want_cxx want_gxx status; do
  dir="$work/bin-$name"
  # shellcheck disable=SC2046
  tool_dir "$dir" ar rustc $(tr , ' ' <<<"$present")
  vars=(PATH="$dir:$sys" KX_STANDIN_SYSTEM_HEADER="$libstdcxx_header")
  [[ "$failing" == - ]] || vars+=(KX_STANDIN_FAIL="$(tr , ' ' <<<"$failing")")
  [[ "$cxx" == - ]] || vars+=(CXX="$cxx")
  run "$name" "${linux[@]}" "${vars[@]}"
  got="$(runs clang++) $(runs c++) $(runs g++)"
  [[ "$got" == "$want_clang $want_cxx $want_gxx" ]] ||
    fail "clang++, c++, g++ ran $got times, want $want_clang $want_cxx $want_gxx"
  if [[ "$status" == ok ]]; then
    ok
    has "$d/log" "ar crs $out/libkestrix_core.a $out/kestrix_core_0.o $out/kestrix_core_1.o"
    link_lines static=kestrix_core stdc++
    has "$d/stdout" "cargo::rerun-if-changed=$core/src/syntax/token.cpp"
  else
    ((rc != 0)) || fail "succeeded though the compilers failed"
    has "$d/stderr" "${status//_/ }:"
  fi
done <<'CASES'
clang-first      clang++,c++,g++  -                           -        2 0 0  ok
no-clang         c++,g++          -                           -        0 2 0  ok
gxx-only         g++              -                           -        0 0 2  ok
clang-fails      clang++,c++,g++  clang++                     -        2 2 0  ok
one-unit-fails   clang++,c++,g++  clang++:kestrix_core_1.cpp  -        2 2 0  ok
skips-missing    clang++,g++      clang++                     -        2 0 2  ok
all-fail         clang++,c++,g++  clang++,c++,g++             -        2 2 2  building_the_kestrix_core_failed_(tried_clang++,_c++,_g++)
named-fails      clang++,c++,g++  clang++                     clang++  2 0 0  building_the_kestrix_core_failed
CASES
# The report is the last compiler's: g++'s failures, not those before.
contains "$work/all-fail/stderr" "g++ failed on $work/all-fail/out/kestrix_core_0.cpp:"
contains "$work/all-fail/stderr" "fatal error: 'cstddef' file not found"
lacks "$work/all-fail/stderr" "clang++ failed on"
contains "$work/named-fails/stderr" "clang++ failed on $work/named-fails/out/kestrix_core_1.cpp:"

# No compiler: what kestrix needs and which variable to set.
for t in msvc linux; do
  target="$t[@]"
  vars=("${!target}")
  run "no-compiler-$t" "${vars[@]}" PATH="$work/empty"
  ((rc != 0)) || fail "succeeded without a compiler"
  contains "$d/stderr" "kestrix compiles its derive core from C++ sources and needs a C++20 compiler, but none was found"
  contains "$d/stderr" "set CXX (or CXX_${vars[0]#TARGET=} or HOST_CXX)"
done
contains "$work/no-compiler-msvc/stderr" "(tried cl.exe)"
contains "$work/no-compiler-linux/stderr" "(tried clang++, c++, g++)"
run missing-compiler "${linux[@]}" CXX="no-such-c++ -O2"
((rc != 0)) || fail "succeeded without a compiler"
contains "$d/stderr" "CXX names \`no-such-c++ -O2\`, which cannot be run"

# The runtime crate's build script takes the derive's probe answer from
# its `links` metadata and runs no probe of its own.
for provide in 1 0 none; do
  case="runtime-$provide"
  d="$work/$case"
  mkdir -p "$d"
  : >"$d/log"
  vars=()
  [[ "$provide" == none ]] || vars+=(DEP_KESTRIX_CORE_0_1_PROVIDE="$provide")
  env -i PATH="$bin:$sys" RUSTC=rustc KX_STANDIN_LOG="$d/log" OUT_DIR="$d" \
    "${vars[@]}" "$runtime_script" >"$d/stdout" 2>&1 || fail "exit status $?"
  [[ ! -s "$d/log" ]] || fail "ran $(cat "$d/log")"
  if [[ "$provide" == 1 ]]; then
    has "$d/stdout" "cargo::rustc-cfg=kestrix_provide"
  else
    lacks "$d/stdout" "rustc-cfg"
  fi
done
contains "$work/runtime-none/stdout" "cargo::warning=kestrix-impl passed no \`provide\` metadata"

if ((failures > 0)); then
  echo "build-script: $failures check(s) failed" >&2
  exit 1
fi
echo "build-script: MSVC, Apple, MinGW, FreeBSD and Linux commands and link lines as expected"
