// A small program file for the static checks' own cases, built by the same
// toolchain as the launcher: once as a sound GUI program with the launcher's
// link options, once with the defects the checks must find (see
// CMakeLists.txt). It is never run.
#include <windows.h>

#ifdef FIXTURE_USES_HELPER
extern "C" __declspec(dllimport) int FixtureHelperValue();
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef FIXTURE_USES_HELPER
  return FixtureHelperValue();
#else
  return 0;
#endif
}
