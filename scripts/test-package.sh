#!/usr/bin/env bash
# The package test: makes the .deb from the native tree (cpack), unpacks it into
# a scratch root with dpkg-deb -x, and uses only what it unpacked: the builder
# finds its own stub (no --stub), lists what it built, its man page renders
# and names every option of --help, its bash completion completes, and the
# CMake example finds the unpacked tool and builds an installer with it. That
# installer then runs under Wine (the caller provides Wine: scripts/test.sh, or
# scripts/with-wine.sh scripts/test-package.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/step-errors.sh"
build=${BUILD_ROOT:-$top/build}
work="$build/package-test"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}
expect_in() {  # expect_in TEXT WHAT: WHAT is part of TEXT
  [[ "$1" == *"$2"* ]] || fail "expected \"$2\" in: $1"
}

echo "-- the package"
(cd "$build/native" && cpack -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/package/installer-builder_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no installer-builder_*.deb"
deb=${debs[0]}
info=$(dpkg-deb --info "$deb")
expect_in "$info" "Depends: libc6"
expect_in "$info" "Recommends: bash-completion, openssl"
expect_in "$info" "With openssl installed, a wrong signing password fails before anything is compressed"
root="$work/root"
dpkg-deb -x "$deb" "$root"
tool="$root/usr/bin/installer-builder"
cmp "$root/usr/share/installer-builder/installer-stub.exe" "$build/win/driver/installer-stub.exe" ||
  fail "the packaged stub is not the one the Windows tree built"
echo "$(basename "$deb"): $(dpkg-deb --contents "$deb" | grep -c -v '/$') files"

echo "-- the unpacked builder finds its stub"
payload="$top/examples/cmake-installer/payload"
"$tool" build --payload "$payload" --config "$top/examples/cmake-installer/config.txt" --out "$work/tools.exe" \
  >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build without --stub"; }
listing=$("$tool" list "$work/tools.exe")
expect_in "$listing" "setup.cmd"
expect_in "$listing" 'ExitCodeFrom="package"'
# An explicit --stub still wins: this one is no stub, and the build says so.
if "$tool" build --stub "$payload/readme.txt" --payload "$payload" --out "$work/no.exe" >"$work/out.txt" 2>&1; then
  fail "a build with a --stub that is no stub succeeded"
fi
expect_in "$(cat "$work/out.txt")" "readme.txt"
# A builder without its stub beside it names where it looked.
mkdir -p "$work/lonely/bin"
cp "$tool" "$work/lonely/bin/"
status=0
"$work/lonely/bin/installer-builder" build --payload "$payload" --out "$work/no.exe" >"$work/out.txt" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a build without any stub ended with $status, not 1"
expect_in "$(cat "$work/out.txt")" "$work/lonely/share/installer-builder/installer-stub.exe"

echo "-- the man page and the completion"
man_text=$(MANWIDTH=100 man --warnings -l "$root/usr/share/man/man1/installer-builder.1.gz" 2>"$work/man-warnings.txt")
[ ! -s "$work/man-warnings.txt" ] || { cat "$work/man-warnings.txt"; fail "the man page has troff warnings"; }
for option in $("$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  [[ "$man_text" == *"$option"* ]] || fail "the man page does not mention $option"
done
expect_in "$man_text" "EXIT STATUS"
complete_words() {  # complete_words WORD...: what the completion offers for the last word
  (cd "$top" && bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _installer_builder
                          echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/installer-builder" "$@")
}
[ "$(complete_words installer-builder l)" = list ] || fail "no command completion"
[ "$(complete_words installer-builder build --pay)" = --payload ] || fail "no option completion"
[ "$(complete_words installer-builder build --payload exam)" = examples ] || fail "no folder completion for --payload"
[ "$(complete_words installer-builder build --sign a.pem scr)" = scripts ] || fail "no completion of a second value"
[ -z "$(complete_words installer-builder build --level '')" ] || fail "--level offered files"
expect_in "$(complete_words installer-builder list README)" "README.md"

echo "-- the CMake example against the unpacked tool"
cmake -S "$top/examples/cmake-installer" -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  >"$work/example-configure.log" || { cat "$work/example-configure.log"; fail "configuring the example"; }
cmake --build "$work/example" >"$work/example-build.log" || { cat "$work/example-build.log"; fail "building the example"; }
installer="$work/example/korvane-tools.exe"
expect_in "$("$tool" list "$installer")" "Korvane Tools"

echo "-- the example's installer under Wine"
# setup.cmd records its run in the file named by its first argument and ends
# with 3010, which the installer passes on (ExitCodeFrom="package"); the Linux
# shell sees its low 8 bits, 194.
marker="$work/installed.txt"
status=0
"$top/scripts/wine-run.sh" "$installer" -y "Z:${marker//\//\\}" >"$work/wine.log" 2>&1 || status=$?
[ "$status" = 194 ] || { cat "$work/wine.log"; fail "the installer ended with $status, not 194 (3010)"; }
[ -f "$marker" ] || fail "setup.cmd did not run (no $marker)"
expect_in "$(cat "$marker")" "Korvane Tools installed"
echo "test-package: passed"
