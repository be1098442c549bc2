#!/usr/bin/env bash
# Installs a build into a scratch prefix, moves the prefix elsewhere, and builds
# and runs consumers against the moved copy with CMake, with pkg-config and with
# a plain -l link, none with LD_LIBRARY_PATH. Then the failures a consumer must
# see clearly: an incompatible version, and a missing dependency.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH PKG_CONFIG_PATH
. "$src/tests/install/consumer/checks.sh"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
p=$work/moved
libdir=$(dirname "$(find "$p" -name 'libsmbroker.so' | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig


cmake -S "$src/tests/install/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$p" >/dev/null
cmake --build "$work/cmake" >/dev/null
expect_runs "find_package consumer" "$work/cmake/consumer"
# Pointed at the package's own directory alone, as CMake suggests when it
# cannot find it, it finds the packages it depends on beside it.
cmake -S "$src/tests/install/consumer" -B "$work/cmake-dir" \
  -DSMCommon_stub_DIR="$libdir/cmake/SMCommon_stub" >/dev/null ||
  fail "find_package with SMCommon_stub_DIR alone"
echo "ok: find_package with SMCommon_stub_DIR alone"

c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$src/tests/install/consumer/main.cpp" \
  -o "$work/pc" $(pkg-config --cflags --libs SMCommon_stub) \
  -Wl,-rpath,"$(pkg-config --variable=libdir SMCommon_stub)"
expect_runs "pkg-config consumer" "$work/pc"
# The development package brings ACE's development files and nothing more, so
# every module must resolve with ACE's .pc file as the only one beside ours.
mkdir -p "$work/ace-only"
cp "$(pkg-config --variable=pcfiledir ACE)/ACE.pc" "$work/ace-only/"
for m in smbroker common_stub SMCommon_stub; do
  out=$(PKG_CONFIG_LIBDIR=$work/ace-only pkg-config --print-errors --cflags --libs "$m" 2>&1) ||
    fail "pkg-config $m with ACE alone: $out"
done
echo "ok: pkg-config needs no more than ACE"

# The libraries find one another through their run path, at link and at run time.
c++ -std=c++17 "$src/tests/install/consumer/main.cpp" -o "$work/plain" \
  -I"$p/include" -I"$p/include/smbroker" $(pkg-config --cflags ACE) \
  -L"$libdir" -lSMCommon_stub -lsmbroker $(pkg-config --libs ACE) -Wl,-rpath,"$libdir"
expect_runs "plain -l link" "$work/plain"

"$p/bin/sm-logout" --version | grep -q "^sm-logout [0-9]" || fail "sm-logout --version"
echo "ok: installed sm-logout runs"
"$p/bin/sm-inspect" --version | grep -q "^sm-inspect [0-9]" || fail "sm-inspect --version"
[ "$("$p/bin/sm-inspect" types | wc -l)" -eq 98 ] || fail "sm-inspect types"
[ -f "$p/share/man/man1/sm-inspect.1" ] || fail "sm-inspect man page"
echo "ok: installed sm-inspect runs"

# An incompatible version (the next minor release) is refused with a message
# that says so.
version=$(pkg-config --modversion SMCommon_stub)
IFS=. read -r major minor _ <<<"$version"
next=$major.$((minor + 1))
probe() {  # dir, body of a CMakeLists.txt; prints the configure output
  mkdir -p "$1"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(probe LANGUAGES CXX)\n%s\n' "$2" >"$1/CMakeLists.txt"
  cmake -S "$1" -B "$1/b" -DCMAKE_PREFIX_PATH="$p" 2>&1 || true
}
out=$(probe "$work/v" "find_package(SMCommon_stub $next REQUIRED)")
grep -q "compatible with requested version \"$next\"" <<<"$out" || fail "CMake version check: $out"
out=$(pkg-config --print-errors "SMCommon_stub >= $next" 2>&1) && fail "pkg-config accepted $next"
grep -q "has version '$version', required version is '>= $next'" <<<"$out" ||
  fail "pkg-config version check: $out"
echo "ok: incompatible versions are refused"

# Without ACE the package is not found, softly unless REQUIRED, naming ACE.
mkdir -p "$work/no-ace"
out=$(PKG_CONFIG_LIBDIR=$work/no-ace probe "$work/q" \
  'find_package(SMCommon_stub QUIET)
message(STATUS "found: ${SMCommon_stub_FOUND}")')
grep -q "found: 0" <<<"$out" || fail "QUIET lookup without ACE: $out"
out=$(PKG_CONFIG_LIBDIR=$work/no-ace probe "$work/r" 'find_package(SMCommon_stub REQUIRED)')
grep -q "needs ACE" <<<"$out" || fail "REQUIRED lookup without ACE: $out"
echo "ok: a missing dependency is reported by name"

# Uninstalling removes every installed file and the directories of our own.
cmake --install "$build" --prefix "$work/u" >/dev/null
find "$work/u" -type f -o -type l >"$work/manifest"
cmake -DMANIFEST="$work/manifest" -DPREFIX="$work/u" -P "$src/cmake/uninstall.cmake" >/dev/null
left=$(find "$work/u" -type f -o -type l -o -type d -name 'zOLTsm' -o -type d -name 'smbroker')
[ -z "$left" ] || fail "left after uninstall: $left"
echo "ok: uninstall leaves no file behind"
