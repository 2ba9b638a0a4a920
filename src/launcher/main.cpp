/*
 * Starts the process, builds the main form, runs its loop and exits.
 */
#include <windows.h>

#include "launcher/Unit1.h"
#include "ui/application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ui::StartUp();
  ui::Application->Initialize();
  ui::Application->CreateForm(&Form1);
  ui::Application->Run();
  ui::Finish();
}
