#!/usr/bin/env bash
# The stale program check of the end-to-end suite (tests/e2e/launcher_current.sh)
# with the list of inputs a build writes (cmake/LauncherInputs.cmake), on a
# small source tree of its own and a stand-in program. Each case starts from
# the tree and the list as a build left them, changes one thing, and runs the
# check: a changed input (the layout, the banner, the icon, a CMake file, a
# source, formc) or a removed one is refused, naming the file; a file touched
# without a change, and a file the program is not made of, are not.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test launcher-current
root=$(cd "$here/../.." && pwd)
check=$root/tests/e2e/launcher_current.sh

# The pristine tree: the inputs, and files of the tree that are not.
pristine=$work/pristine
for file in src/launcher/Unit1.form src/launcher/main.cpp src/core/geometry/geometry.cpp src/ui/CMakeLists.txt \
  tools/formc/main.cpp tools/host/CMakeLists.txt cmake/toolchain-i686-w64-mingw32.cmake cmake/Warnings.cmake \
  CMakeLists.txt CMakePresets.json assets/banner.bmp assets/launcher.ico \
  tools/pecheck/main.cpp tests/e2e/CMakeLists.txt README.md; do
  mkdir -p "$pristine/$(dirname "$file")"
  echo "the first text of $file" >"$pristine/$file"
done

# name | what changes, run in the tree | refused (1) or not (0) | the file the refusal names
cases=(
  "unchanged|true|0|"
  "touched-layout|touch -d '+1 hour' src/launcher/Unit1.form|0|"
  "layout|echo 'Caption = x' >>src/launcher/Unit1.form|1|src/launcher/Unit1.form"
  "banner|printf x >>assets/banner.bmp|1|assets/banner.bmp"
  "icon|printf x >>assets/launcher.ico|1|assets/launcher.ico"
  "top-cmake-file|echo '# a comment' >>CMakeLists.txt|1|CMakeLists.txt"
  "presets|echo ' ' >>CMakePresets.json|1|CMakePresets.json"
  "toolchain|echo '# a comment' >>cmake/toolchain-i686-w64-mingw32.cmake|1|cmake/toolchain-i686-w64-mingw32.cmake"
  "folder-cmake-file|echo '# a comment' >>src/ui/CMakeLists.txt|1|src/ui/CMakeLists.txt"
  "core-source|echo '// x' >>src/core/geometry/geometry.cpp|1|src/core/geometry/geometry.cpp"
  "formc|echo '// x' >>tools/formc/main.cpp|1|tools/formc/main.cpp"
  "host-tools-project|echo '# x' >>tools/host/CMakeLists.txt|1|tools/host/CMakeLists.txt"
  "removed-source|rm src/launcher/main.cpp|1|src/launcher/main.cpp"
  "not-an-input-pecheck|echo '// x' >>tools/pecheck/main.cpp|0|"
  "not-an-input-tests|echo '# x' >>tests/e2e/CMakeLists.txt|0|"
  "not-an-input-readme|echo x >>README.md|0|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name change expected names <<<"$row"
  tree=$work/$name/tree
  build=$work/$name/build
  mkdir -p "$work/$name" "$build"
  cp -a "$pristine" "$tree"
  echo "a program" >"$build/Setup.exe"
  cmake -DSOURCE="$tree" "-DFILES=$tree/assets/banner.bmp;$tree/assets/launcher.ico" -DOUT="$build/Setup.inputs" \
    -P "$root/cmake/LauncherInputs.cmake"
  (cd "$tree" && eval "$change")
  run_case "$work/$name.log" "$check" "$build/Setup.exe"
  if ((expected)); then
    expect_result "$name" "$status" "$work/$name.log" 1 "is stale" &&
      { grep -qF -- "$tree/$names: FAILED" "$work/$name.log" ||
        fail "$name: the refusal does not name $names: $(cat "$work/$name.log")"; }
  else
    expect_result "$name" "$status" "$work/$name.log" 0 "is current" || true
  fi
done

# No program, or no list of its inputs (a build tree from before the list,
# or one whose build never finished): refused.
mkdir -p "$work/bare"
run_case "$work/no-program.log" "$check" "$work/bare/Setup.exe"
expect_error no-program "$status" "$work/no-program.log" "Setup.exe is missing"
echo "a program" >"$work/bare/Setup.exe"
run_case "$work/no-list.log" "$check" "$work/bare/Setup.exe"
expect_error no-list "$status" "$work/no-list.log" "Setup.inputs, the list of the files .* is missing"

finish_test
