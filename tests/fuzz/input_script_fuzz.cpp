// The input script on any text: every line is taken or the whole script is refused with the
// number of the line at fault.
#include <cstdint>
#include <string>

#include "platform/win32/input_script.h"
#include "tests/fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (!win32::input_script::load_text(text, &error)) {
    FUZZ_CHECK(error.rfind("line ", 0) == 0);
    unsigned long line = std::stoul(error.substr(5));
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    FUZZ_CHECK(line >= 1 && line <= lines);
  }
  // Key names alone, as a line's last word is read.
  size_t space = text.find_last_of(" \t\n");
  win32::input_script::key_code(space == std::string::npos ? text : text.substr(space + 1));
  win32::input_script::load_text("", nullptr);
  return 0;
}
