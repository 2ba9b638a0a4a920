// A DLL of our own: a program that imports it needs it beside itself, which is
// what the imports check must reject.
extern "C" __declspec(dllexport) int FixtureHelperValue() { return 0; }
