// The framework's lines: one place for their prefixes and their formatting.
#include "framework/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/win32/win32.h"

namespace {

const char* const PREFIX[] = {"D3DTrellin : ", "D3DTrellin *WARNING* : ", "D3DTrellin *ERROR* : "};

}  // namespace

void D3DFELog(D3DFELogLevel level, const char* format, ...) {
  // Longer than any line the framework writes: the longest holds a 254-character path.
  char line[1024];
  int n = snprintf(line, sizeof(line), "%s", PREFIX[level]);
  va_list args;
  va_start(args, format);
  vsnprintf(line + n, sizeof(line) - (size_t)n, format, args);
  va_end(args);
  OutputDebugStringA(line);
}

void D3DFELogLine(const char* line) { OutputDebugStringA(line); }
