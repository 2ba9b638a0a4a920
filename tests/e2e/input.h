// Real input, through the system's input queue, as a person gives it.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "launcher.h"

namespace e2e {

void MoveMouse(int x, int y);
void Click(int x, int y);
void DoubleClick(int x, int y);
// Presses the left button at (x, y), moves to (to_x, to_y) and releases.
void Drag(int x, int y, int to_x, int to_y);
void ClickCentre(HWND hwnd);
void PressKey(WORD vk);
// Keys held while vk is pressed, e.g. {VK_MENU} for Alt.
void PressChord(std::initializer_list<WORD> held, WORD vk);
// Lets the launcher take the input: waits until it has handled what was sent.
void Settle(const Launcher& launcher);

}  // namespace e2e
