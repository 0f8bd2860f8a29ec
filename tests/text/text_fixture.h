// A clean window table for every test, and readers for what a window holds.
#pragma once

#include "tools/text/glyphon.h"

#include "platform/machine/fault.h"
#include "platform/win32/observe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TextTest : public ::testing::Test {
 protected:
  // Tests with a table of cases call this again for each case. Freeing does not move nNextWindow
  // back, so it is set to 1 by hand to make indexes predictable.
  void SetUp() override {
    D3DTGlyphonFreeAllWindows();
    nNextWindow = 1;
    machine::fault::disarm_all();
    win32::observe::clear_debug_output();
  }
  void TearDown() override {
    machine::fault::disarm_all();
    D3DTGlyphonFreeAllWindows();
  }

  // Does not check the index. The reference shows later changes to the entry.
  static const TextWindow& W(int i) { return WindowTable[i]; }

  // Reads each row up to its terminator, so the window must have a body buffer.
  static std::vector<std::string> Lines(int i) {
    std::vector<std::string> lines;
    for (DWORD k = 0; k < W(i).nLines; ++k) lines.emplace_back(W(i).pszBody + k * W(i).nLineStride);
    return lines;
  }

  static int ActiveCount() {
    int n = 0;
    for (const TextWindow& w : WindowTable) n += (w.dwFlags & WINDOW_ACTIVE) ? 1 : 0;
    return n;
  }

  static std::string Log() { return win32::observe::debug_output(); }
};
