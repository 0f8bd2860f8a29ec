// The process entry point: the signals that end a run are taken in hand, the input script is
// checked, then argv becomes WinMain's command line and WinMain's result the exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/input_script.h"
#include "platform/win32/whole_file.h"
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  win32::host::install_signal_handlers();
  const char* script = std::getenv("TABLEFOG_INPUT");
  if (script && *script) {
    std::string error;
    if (!win32::input_script::load_file(script, &error)) {
      std::fprintf(stderr, "tablefog: input script %s\n", error.c_str());
      return 1;  // could not start
    }
  }
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    bool quote = std::strchr(argv[i], ' ') || std::strchr(argv[i], '\t') || !*argv[i];
    if (quote) line += '"';
    line += argv[i];
    if (quote) line += '"';
  }
  const int code = WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), SW_SHOWNORMAL);
#ifdef __EMSCRIPTEN__
  // In a page, main returns for good only after it waited, and by then the runtime no longer
  // takes its result: exit() carries it.
  std::exit(code);
#endif
  return code;
}
