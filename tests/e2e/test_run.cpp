/*
 * Turns environment variables into the run's settings and the version string of Wine's ntdll into
 * the expectations that differ there, and polls conditions for the tests.
 */
#include "test_run.h"

#include <cstdlib>

#include "dpi_views.h"

namespace e2e {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string LauncherPath() { return Env("E2E_LAUNCHER"); }
std::string WorkDir() { return Env("E2E_WORK"); }
std::string Scenario() { return Env("E2E_SCENARIO"); }
std::string BannerPath() { return Env("E2E_BANNER"); }

std::string WineVersion() {
  using GetVersion = const char*(__cdecl*)();
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const auto get = ntdll ? reinterpret_cast<GetVersion>(
                               reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                         : nullptr;
  return get ? get() : "";
}

namespace {

// The second dot keeps the match to 10.0 and its point releases: "10.0.1" passes, "10.1" does not.
bool OnWine10_0() {
  const std::string version = WineVersion();
  return version == "10.0" || version.rfind("10.0.", 0) == 0;
}

}  // namespace

bool MoveLoopEndsAtOnce() { return OnWine10_0(); }

bool StretchedFrameReportedTaller() { return OnWine10_0() && UnawareProgramsStretched(); }

bool WaitFor(const std::function<bool()>& cond, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  for (;;) {
    // Tested before the deadline, so cond runs at least once even with a timeout of 0.
    if (cond()) return true;
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
}

}  // namespace e2e
