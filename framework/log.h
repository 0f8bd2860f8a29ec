// The framework's lines on the debugger output. Each level has its fixed prefix, so a line
// reads "D3DTrellin : text", "D3DTrellin *WARNING* : text" or "D3DTrellin *ERROR* : text".
#pragma once

enum D3DFELogLevel { LOG_INFO, LOG_WARNING, LOG_ERROR };

// printf-style; the prefix of the level goes first.
void D3DFELog(D3DFELogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line that carries no level, as it stands (the set-up banner, auto-kill, the status line).
void D3DFELogLine(const char* line);
