#!/usr/bin/env bash
# The warning check of the builds (scripts/build-lib.sh). First build_warnings
# on one line of build output at a time: the warning lines of each tool are
# found, the ordinary lines of a build (and words like "warnings" in a name)
# are not. Then build_preset with a stand-in cmake on the PATH that prints the
# given output: under CI=true a warning in the configure step's or the build's
# output fails the build, outside CI it is shown and the build passes, a
# failing build fails either way, and CI=true asks for LAUNCHER_WERROR=ON.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test build-warnings
source "$scripts/build-lib.sh"

# one line of output | 1 when it is a warning line, else 0
lines=(
  "/src/core/geometry.cpp:12:7: warning: unused variable 'x' [-Wunused-variable]|1"
  "/src/fuzz/form_stream_fuzz.cpp:3:1: warning: declaration shadows a local variable [-Wshadow]|1"
  "/usr/bin/i686-w64-mingw32-ld: runtime_trim.cpp.obj (symbol from plugin): warning: no symbol for section 'x' found|1"
  "/usr/bin/ld: warning: creating DT_TEXTREL in a PIE|1"
  "i686-w64-mingw32-windres: warning: unknown escape sequence|1"
  "CMake Warning at CMakeLists.txt:10 (message):|1"
  "CMake Warning (dev) at cmake/VersionInfo.cmake:3 (set):|1"
  "CMake Deprecation Warning at CMakeLists.txt:1 (cmake_minimum_required):|1"
  "[ 42%] Building CXX object src/ui/CMakeFiles/ui.dir/warnings.cpp.obj|0"
  "[100%] Built target launcher|0"
  "-- Build files have been written to: /work/build/host|0"
  "Scanning dependencies of target no_warning_test|0"
)
for row in "${lines[@]}"; do
  line=${row%|*}
  expected=${row##*|}
  printf '%s\n' "[  1%] Building CXX object a.cpp.o" "$line" "[100%] Built target a" >"$work/out.log"
  found=0
  shown=$(build_warnings "$work/out.log") && found=1
  if ((found != expected)); then
    fail "build_warnings says $found for: $line"
  elif ((found)) && [[ $shown != "$line"* ]]; then
    fail "build_warnings shows '$shown' for: $line"
  fi
done

# The stand-in cmake: "cmake --preset ..." prints $work/configure.out,
# "cmake --build ..." prints $work/build.out and exits with $work/build.status;
# each call's arguments go to $work/calls.
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<EOF
#!/usr/bin/env bash
echo "\$*" >>"$work/calls"
case \$1 in
  --preset) cat "$work/configure.out" ;;
  --build) cat "$work/build.out" >&2; exit "\$(cat "$work/build.status")" ;;
esac
EOF
chmod +x "$work/bin/cmake"
clean_configure="-- Configuring done"
clean_build="[100%] Built target launcher"

# name | CI | configure output | build output | build status | expected status
cases=(
  "clean-ci|true|$clean_configure|$clean_build|0|0"
  "compiler-warning-ci|true|$clean_configure|a.cpp:1:2: warning: unused parameter 'p'|0|1"
  "linker-warning-ci|true|$clean_configure|ld: a.obj: warning: no symbol for section 'x' found|0|1"
  "cmake-dev-warning-ci|true|CMake Warning (dev) in CMakeLists.txt:|$clean_build|0|1"
  "compiler-warning-local||$clean_configure|a.cpp:1:2: warning: unused parameter 'p'|0|0"
  "failing-build-local||$clean_configure|a.cpp:1:2: error: expected ';'|2|1"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name ci configure_out build_out build_status expected <<<"$row"
  printf '%s\n' "$configure_out" >"$work/configure.out"
  printf '%s\n' "$build_out" >"$work/build.out"
  echo "$build_status" >"$work/build.status"
  : >"$work/calls"
  status=0
  (cd "$work" && PATH=$work/bin:$PATH CI=$ci build_preset --quiet -B "$work/build-$name" host launcher) \
    >"$work/$name.out" 2>"$work/$name.err" || status=$?
  if ((status != expected)); then
    fail "$name: build_preset exits with $status, expected $expected ($(tr '\n' ' ' <"$work/$name.err"))"
  fi
  werror=OFF
  [[ $ci == true ]] && werror=ON
  if ! grep -q -- "--preset host -B $work/build-$name -DLAUNCHER_WERROR=$werror" "$work/calls"; then
    fail "$name: configured without LAUNCHER_WERROR=$werror: $(tr '\n' ' ' <"$work/calls")"
  fi
  if ! grep -q -- "--build $work/build-$name -j2 --target launcher" "$work/calls"; then
    fail "$name: did not build the target asked for: $(tr '\n' ' ' <"$work/calls")"
  fi
  if [[ $build_out == *warning:* || $configure_out == *Warning* ]] && ! grep -q 'arning' "$work/$name.err"; then
    fail "$name: the warning is not shown on the standard error stream"
  fi
done

finish_test
