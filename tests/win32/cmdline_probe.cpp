// WinMain that prints the command line it was given and returns 37.
#include <cstdio>

#include "platform/win32/win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmd, int show) {
  std::printf("[%s] %d\n", cmd, show);
  return 37;
}
