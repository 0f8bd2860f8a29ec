// The command line on any text: the application's copy never grows, is cut to the
// framework's bound, and the options leave only values the framework accepts.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/framework.h"
#include "tests/framework/testapp.h"
#include "tests/fuzz/check.h"

namespace {

// The default machine's hardware tables, so that FULLSCREEN with a size looks up real modes.
void EnumerateOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  testapp::reset();
  FUZZ_CHECK(D3DFEGetDirectDrawConfig());
  FUZZ_CHECK(nDrivers >= 1 && nModes[0] > 0);
}

bool OneOf(int v, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (v == a) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnumerateOnce();
  // The process hands WinMain a C string: the text ends at the first NUL.
  std::string line(reinterpret_cast<const char*>(data), size);
  line.resize(std::strlen(line.c_str()));

  char out[CMDLINE_SIZE + 8];
  std::memset(out, 'X', sizeof(out));
  D3DFEStripOptions(line.c_str(), out);
  size_t kept = strnlen(out, sizeof(out));
  FUZZ_CHECK(kept < CMDLINE_SIZE && kept <= line.size());
  for (size_t i = 0; i < kept; ++i) FUZZ_CHECK(!std::islower((unsigned char)out[i]));

  nCmdWidth = nCmdHeight = nCmdBpp = 0;
  D3DFEInitialiseVariables();
  nMode = nDefaultMode[0];
  D3DFEParseCommandLine(line.c_str());
  FUZZ_CHECK(OneOf(nBufferingMode, {1, 2, 3}));
  FUZZ_CHECK(OneOf(nRequestedZDepth, {0, 16, 24, 32}));
  FUZZ_CHECK(OneOf(nRequestedStencilDepth, {0, 1, 2, 4, 8}));
  FUZZ_CHECK(OneOf(nCmdBpp, {0, 16, 24, 32}));
  FUZZ_CHECK(nMode >= 0 && nMode < nModes[0]);
  size_t dir = strnlen(szCaptureDir, sizeof(szCaptureDir));
  FUZZ_CHECK(dir < sizeof(szCaptureDir));
  FUZZ_CHECK(dir == 0 || szCaptureDir[dir - 1] == '\\');
  if (!(dwPreferences & (PREF_FULLSCREEN | PREF_LOCK_FULLSCREEN)))
    FUZZ_CHECK(bCustomWindowSize && dwWindowWidth > 0 && dwWindowHeight > 0);

  // The removal alone, with a pattern cut from the same text.
  std::string str = line.substr(0, CMDLINE_SIZE - 1);
  std::string pattern = line.substr(line.size() / 2, 40);
  const std::string before = str;
  D3DFERemoveOption(str.data(), pattern.c_str());
  str.resize(std::strlen(str.c_str()));
  size_t at = before.find(pattern);
  if (pattern.empty() || at == std::string::npos) {
    FUZZ_CHECK(str == before);
  } else {
    size_t end = std::min(before.size(), at + pattern.size() + 1);  // and the character after
    FUZZ_CHECK(str == before.substr(0, at) + before.substr(end));
  }
  return 0;
}
