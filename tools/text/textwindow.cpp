// The window table: creation in a ring of slots, styling, printing with word wrap and
// scrolling, automatic sizing and freeing.
#include "tools/text/glyphon.h"

#include "platform/win32/faults.h"
#include "platform/win32/win32.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TextWindow WindowTable[MAX_WINDOWS];
int nNextWindow = 1;

namespace {

constexpr D3DCOLOR TITLED_BODY_BACK = 0xE02030FF;
constexpr D3DCOLOR TITLED_BODY_TEXT = 0xFFFFFFFF;
constexpr D3DCOLOR BAR_BACK = 0xE02020B0;  // title bar, and a body without a title
constexpr D3DCOLOR BAR_TEXT = 0xFFFFFF30;
constexpr int TITLED_LINES = 50;
constexpr size_t PRINT_STACK_BYTES = 1024;  // prints this small never touch the heap

// The tool's allocations go through the fault hook ("TextAlloc", named by the calling
// function), so a test can make them fail.
void* Allocate(size_t nBytes, const char* pszCaller) {
  if (win32::faults::check("TextAlloc", pszCaller) != 0) return nullptr;
  return std::calloc(1, nBytes);
}

TextWindow* ActiveWindow(int nWindow) {
  if (nWindow < 0 || nWindow >= MAX_WINDOWS) return nullptr;
  TextWindow* pWin = &WindowTable[nWindow];
  return (pWin->dwFlags & WINDOW_ACTIVE) ? pWin : nullptr;
}

// A text put through the formatter with no arguments: "%%" gives '%', and any other
// conversion stays as written, since there is no argument it could read.
void FormatWithoutArguments(char* pszOut, size_t nSize, const char* pszText) {
  size_t n = 0;
  for (const char* p = pszText; *p && n + 1 < nSize; ++p) {
    if (p[0] == '%' && p[1] == '%') ++p;
    pszOut[n++] = *p;
  }
  pszOut[n] = 0;
}

size_t PrintBufferBytes(const TextWindow* pWin) {
  return (size_t(pWin->nLines) + 1) * (size_t(pWin->nLineStride) + 1);
}

// Appends formatted text to the body: word wrap, full lines, scrolling, line feeds, in
// that order for every character. Scrolling waits for a character that needs the line
// below the last, so a print ending in a line feed keeps its line on screen.
void AppendText(TextWindow* pWin, const char* pszText) {
  char* pBody = pWin->pszBody;
  const DWORD nStride = pWin->nLineStride, nLines = pWin->nLines;
  DWORD nLine = pWin->nCursor / nStride, nColumn = pWin->nCursor % nStride;

  for (const char* p = pszText; *p; ++p) {
    const char c = *p;
    if (c == ' ') {
      size_t nWord = 0;
      while (p[1 + nWord] && p[1 + nWord] != ' ' && p[1 + nWord] != '\n') ++nWord;
      // Move the word to a fresh line only when it fits there; longer words get broken.
      if (nWord + 2 < nStride && nColumn + nWord + 2 > nStride) {
        pBody[pWin->nCursor] = 0;
        ++nLine, nColumn = 0;
        pWin->nCursor = nStride * nLine;
        continue;
      }
    }
    if (nColumn == nStride - 1) {
      pBody[pWin->nCursor++] = 0;
      ++nLine, nColumn = 0;
    }
    if (nLine == nLines) {
      std::memmove(pBody, pBody + nStride, size_t(nLines - 1) * nStride);
      std::memset(pBody + size_t(nLines - 1) * nStride, 0, nStride);
      pWin->nCursor -= nStride;
      nLine = nLines - 1;
    }
    if (c == '\n') {
      pBody[pWin->nCursor] = 0;
      ++nLine, nColumn = 0;
      pWin->nCursor = nStride * nLine;
      continue;
    }
    pBody[pWin->nCursor++] = c;
    ++nColumn;
  }
}

}  // namespace

int D3DTGlyphonCreateWindow(int nChars, int nLines) {
  static bool bTableCleared = false;

  // The body holds (n + 2) x (m + 2) bytes and the cursor is 32 bits: refuse what does not fit.
  const uint64_t nBodyBytes = (uint64_t(nChars) + 2) * (uint64_t(nLines) + 2);
  if (nChars < 1 || nLines < 1 || nBodyBytes > UINT32_MAX) {
    OutputDebugStringA("\nD3DTGlyphonCreateWindow : Bad window size.\n");
    return 0;
  }

  int i = nNextWindow;
  if (i < 1 || i >= MAX_WINDOWS) {
    nNextWindow = i = 1;
    D3DTGlyphonFreeWindow(1);
    WindowTable[1].pszBody = nullptr;
    OutputDebugStringA("\nD3DTGlyphonCreateWindow WARNING: MAX_WINDOWS overflow.\n");
  } else if (WindowTable[i].dwFlags & WINDOW_ACTIVE) {
    D3DTGlyphonFreeWindow(i);
  }
  if (i == 1 && !bTableCleared) {
    for (TextWindow& w : WindowTable) w.dwFlags = 0, w.pszBody = nullptr;
    bTableCleared = true;
  }

  TextWindow* pWin = &WindowTable[i];
  char* pBody = static_cast<char*>(Allocate(size_t(nBodyBytes), "D3DTGlyphonCreateWindow"));
  char* pLeft = static_cast<char*>(Allocate(WINDOW_TITLE_BYTES, "D3DTGlyphonCreateWindow"));
  char* pRight = static_cast<char*>(Allocate(WINDOW_TITLE_BYTES, "D3DTGlyphonCreateWindow"));
  if (!pBody || !pLeft || !pRight) {
    // Nothing half-made stays behind: the slot is free, not active without buffers.
    std::free(pBody), std::free(pLeft), std::free(pRight);
    *pWin = TextWindow{};
    OutputDebugStringA("\nD3DTGlyphonCreateWindow : No memory enough for Text Buffer.\n");
    return 0;
  }

  *pWin = TextWindow{};
  pWin->dwFlags = WINDOW_ACTIVE | WINDOW_BODY_ON | WINDOW_TITLE_ON;
  pWin->pszBody = pBody;
  pWin->nLineStride = DWORD(nChars) + 1;
  pWin->nLines = DWORD(nLines);
  pWin->nCursor = 0;
  pWin->pszTitleLeft = pLeft;
  pWin->pszTitleRight = pRight;
  pWin->fTitleSize = 1.0f;
  pWin->fTitleRightMin = 0.0f;
  pWin->dwTitleLeftColor = 0xFFFFFF00;
  pWin->dwTitleRightColor = 0xFFFFFF00;
  pWin->dwTitleBackColor = 0xFF3030FF;
  pWin->fBodySize = 0.5f;
  pWin->dwBodyColor = 0xFFFFFFFF;
  pWin->dwBodyBackColor = 0xFF8080FF;
  pWin->fPosX = pWin->fPosY = 0.0f;
  pWin->fWidth = pWin->fHeight = 20.0f;

  ++nNextWindow;
  return i;
}

int D3DTGlyphonCreateTitledWindow(float fX, float fY, int nChars, const char* pszTitle,
                                  const char* pszBody) {
  if (!pszTitle && !pszBody) return -1;

  const int i = D3DTGlyphonCreateWindow(nChars, pszTitle ? TITLED_LINES : 1);
  if (i == 0) return 0;
  if (pszTitle)
    D3DTGlyphonSetWindow(i, TITLED_BODY_BACK, TITLED_BODY_TEXT, 0.5f, fX, fY, 20.0f, 20.0f);
  else
    D3DTGlyphonSetWindow(i, BAR_BACK, BAR_TEXT, 0.5f, fX, fY, 20.0f, 20.0f);
  if (pszTitle) D3DTGlyphonSetTitle(i, BAR_BACK, 0.6f, BAR_TEXT, pszTitle, BAR_TEXT, "\x01\x02\x03\x04");

  if (pszBody) {
    TextWindow* pWin = &WindowTable[i];
    const size_t nBytes = PrintBufferBytes(pWin);
    char* pText = static_cast<char*>(Allocate(nBytes, "D3DTGlyphonCreateTitledWindow"));
    if (pText) {
      FormatWithoutArguments(pText, nBytes, pszBody);
      AppendText(pWin, pText);
      std::free(pText);
    }
  }

  DWORD dwCommands = WCMD_AUTO_SIZE;
  if (!pszBody) dwCommands |= WCMD_HIDE_BODY;
  if (!pszTitle) dwCommands |= WCMD_HIDE_TITLE;
  D3DTGlyphonSetWindowFlags(i, dwCommands);
  return i;
}

void D3DTGlyphonSetWindowFlags(int nWindow, DWORD dwCommands) {
  TextWindow* pWin = ActiveWindow(nWindow);
  if (!pWin) return;
  if (dwCommands & WCMD_SHOW_BODY) pWin->dwFlags |= WINDOW_BODY_ON;
  if (dwCommands & WCMD_HIDE_BODY) pWin->dwFlags &= ~DWORD(WINDOW_BODY_ON);
  if (dwCommands & WCMD_SHOW_TITLE) pWin->dwFlags |= WINDOW_TITLE_ON;
  if (dwCommands & WCMD_HIDE_TITLE) pWin->dwFlags &= ~DWORD(WINDOW_TITLE_ON);
  if (dwCommands & WCMD_OPAQUE) pWin->dwFlags |= WINDOW_OPAQUE;
  if (dwCommands & WCMD_NO_FRAME) pWin->dwFlags |= WINDOW_NO_FRAME;
  if (dwCommands & WCMD_AUTO_SIZE) {
    pWin->dwFlags |= WINDOW_AUTO_SIZE;
    D3DTGlyphonAdjustWindowSize(nWindow, 0);
  }
  if (dwCommands & WCMD_PLAIN_FRAME) pWin->dwFlags |= WINDOW_PLAIN_FRAME;
}

void D3DTGlyphonSetWindow(int nWindow, D3DCOLOR dwBackColor, D3DCOLOR dwTextColor,
                          float fSize, float fX, float fY, float fWidth, float fHeight) {
  TextWindow* pWin = ActiveWindow(nWindow);
  if (!pWin) return;
  pWin->dwBodyBackColor = dwBackColor;
  pWin->dwBodyColor = dwTextColor;
  pWin->fBodySize = fSize;
  pWin->fPosX = float(fX * 6.4);
  pWin->fPosY = float(fY * 4.8);
  pWin->fWidth = float(fWidth * 6.4);
  pWin->fHeight = float(fHeight * 4.8);
}

void D3DTGlyphonSetTitle(int nWindow, D3DCOLOR dwBackColor, float fSize, D3DCOLOR dwLeftColor,
                         const char* pszLeft, D3DCOLOR dwRightColor, const char* pszRight) {
  TextWindow* pWin = ActiveWindow(nWindow);
  if (!pWin) return;
  if (pszLeft) FormatWithoutArguments(pWin->pszTitleLeft, WINDOW_TITLE_BYTES, pszLeft);
  if (pszRight) FormatWithoutArguments(pWin->pszTitleRight, WINDOW_TITLE_BYTES, pszRight);
  pWin->dwTitleBackColor = dwBackColor;
  pWin->fTitleSize = fSize;
  pWin->dwTitleLeftColor = dwLeftColor;
  pWin->dwTitleRightColor = dwRightColor;
  // Measured at the size the title is drawn with, so the right text clears the left one.
  pWin->fTitleRightMin = D3DTGlyphonGetTextWidth(fSize, pWin->pszTitleLeft) + 10.0f;
}

void D3DTGlyphonWindowPrint(int nWindow, const char* pszFormat, ...) {
  TextWindow* pWin = ActiveWindow(nWindow);
  if (!pWin) return;

  const size_t nBytes = PrintBufferBytes(pWin);
  char stackBuffer[PRINT_STACK_BYTES];
  char* pText = nBytes <= sizeof stackBuffer
                    ? stackBuffer
                    : static_cast<char*>(Allocate(nBytes, "D3DTGlyphonWindowPrint"));
  if (!pText) return;

  va_list args;
  va_start(args, pszFormat);
  std::vsnprintf(pText, nBytes, pszFormat, args);  // longer output is cut, never overflowed
  va_end(args);
  AppendText(pWin, pText);
  if (pText != stackBuffer) std::free(pText);

  if (pWin->dwFlags & WINDOW_AUTO_SIZE) D3DTGlyphonAdjustWindowSize(nWindow, 0);
}

void D3DTGlyphonAdjustWindowSize(int nWindow, int nMode) {
  TextWindow* pWin = ActiveWindow(nWindow);
  if (!pWin) return;

  if (nMode == 0 || nMode == 1) {
    float t = 0.0f;
    if (pWin->dwFlags & WINDOW_TITLE_ON)
      t = D3DTGlyphonGetTextWidth(pWin->fTitleSize, pWin->pszTitleLeft) +
          D3DTGlyphonGetTextWidth(pWin->fTitleSize, pWin->pszTitleRight) + 12.0f;
    for (DWORD i = 0; i < pWin->nLines; ++i) {
      const float fLine =
          D3DTGlyphonGetTextWidth(pWin->fBodySize, pWin->pszBody + size_t(i) * pWin->nLineStride);
      if (fLine > t) t = fLine;
    }
    pWin->fWidth = t - 2.0f + 16.0f;
  }

  if (nMode == 0 || nMode == 2) {
    DWORD k = 0;
    if (pWin->nCursor != 0 && pWin->nLines >= 2) {
      k = pWin->nLines - 1;
      while (k > 0 && pWin->pszBody[size_t(k) * pWin->nLineStride] == 0) --k;
    }
    const float n = float(k + 1);
    pWin->fHeight = pWin->fBodySize > 0.0f ? n * pWin->fBodySize * 29.0f + 16.0f : n * 12.0f + 16.0f;
  }
}

void D3DTGlyphonFreeWindow(int nWindow) {
  if (nWindow < 0 || nWindow >= MAX_WINDOWS) return;
  TextWindow* pWin = &WindowTable[nWindow];
  if (pWin->dwFlags & WINDOW_ACTIVE) {
    std::free(pWin->pszBody);
    std::free(pWin->pszTitleLeft);
    std::free(pWin->pszTitleRight);
    pWin->pszBody = pWin->pszTitleLeft = pWin->pszTitleRight = nullptr;
  }
  pWin->dwFlags = 0;
}

void D3DTGlyphonFreeAllWindows() {
  for (int i = 0; i < MAX_WINDOWS; ++i) D3DTGlyphonFreeWindow(i);
}
