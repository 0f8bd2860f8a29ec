// --help and --version: what a user at a terminal needs before the first window opens.
#include "framework/framework.h"

#include <cstdio>
#include <cstring>

#ifndef TABLEFOG_VERSION
// A build that sets TABLEFOG_VERSION itself must define it as a quoted string, because it is
// passed to printf for a %s.
#define TABLEFOG_VERSION "unknown"
#endif

// Kept apart from ENVIRONMENT because the application's own help is printed between the two.
static const char* const USAGE =
    "Usage: tablefog [WORD ...]\n"
    "       tablefog --help | -h | -?\n"
    "       tablefog --version\n"
    "\n"
    "Words (any case; a leading hyphen is optional; words end at a space or a hyphen):\n"
    "  FULLSCREEN        start in full screen\n"
    "  WIDTH=n HEIGHT=n  window size, or with FULLSCREEN the display mode\n"
    "  BPP=n             display mode depth with FULLSCREEN: 16, 24 or 32\n"
    "  BUFFER=n          1 single, 2 double, 3 triple buffering\n"
    "  DEPTH=n           depth buffer bits: 16, 24 or 32\n"
    "  STENCIL=n         stencil bits: 1, 2, 4 or 8\n"
    "  SECONDARY         use the second display driver\n"
    "  RGBDEVICE         use the RGB device (device 0)\n"
    "  REFDEVICE         use the reference device\n"
    "  NOMEMORYCHECK     skip the video memory checks\n"
    "  AUTOKILL          quit after 20 frames\n"
    "  AUTOKILL_TIME=n   quit after n frames\n"
    "  CAPTURE=n         capture frame n to ScreenNN.bmp\n"
    "  CAPTURE_DIR=path  folder for captures (no spaces or hyphens; default: the current one)\n"
    "  SETTING=n         accepted, no effect\n"
    "\n"
    "Framework keys:\n"
    "  Alt+Enter  window / full screen      Tab  status line\n"
    "  F4         vertical blank on / off   F5   depth buffer on / off\n"
    "  F6         clear on / off            F12  screen capture\n"
    "  Esc        quit                      Alt, F10  menus\n";

// Starts with a newline so that a blank line parts it from whatever was printed before, USAGE or
// the application's text.
static const char* const ENVIRONMENT =
    "\n"
    "Environment:\n"
    "  TABLEFOG_DISPLAY          sdl or headless (default: sdl when a display opens)\n"
    "  TABLEFOG_MACHINE          machine profile (JSON) describing the emulated hardware\n"
    "  TABLEFOG_MSGBOX           ok or cancel: answers message boxes without a person\n"
    "  TABLEFOG_INPUT            input script of events keyed to presented frames\n"
    "  TABLEFOG_LOG              file that receives a copy of the debug output\n"
    "  TABLEFOG_VBLANK           60 (default) or off\n"
    "  TABLEFOG_HEADLESS_FRAMES  folder where a headless run saves every presented frame\n"
    "  TABLEFOG_GPU              auto (default: the HAL device draws on the GPU where a\n"
    "                            hardware OpenGL renderer can be had), off, or force (any\n"
    "                            renderer, Mesa's llvmpipe too)\n"
    "\n"
    "Exit codes: 0 quit, 1 could not start, 2 drawing or rebuilding failed during the run,\n"
    "555 (43 as a shell sees it) ended by AUTOKILL or AUTOKILL_TIME.\n";

// The word at start is not terminated at its end, so the caller passes its length. Comparing
// lengths first rules out mere prefixes: "--helpful" has 9 characters against 6 for "--help". Case
// matters here.
static bool IsWord(const char* start, size_t length, const char* word) {
  return strlen(word) == length && strncmp(start, word, length) == 0;
}

// The request may stand anywhere among the words, as each is a whole argument.
static bool HasWord(const char* cmdLine, const char* word) {
  // Each round skips blanks, measures a word and compares it. For "WIDTH=640 -h" the lengths are
  // 9, then 2, which matches "-h". After the end test the word has at least one character, so p
  // moves on and the loop ends.
  for (const char* p = cmdLine;;) {
    p += strspn(p, " \t");
    if (!*p) return false;
    size_t length = strcspn(p, " \t");
    if (IsWord(p, length, word)) return true;
    p += length;
  }
}

// Returns 1 once an answer has been printed, and 0 for a null line or one without these words.
// Help is tested first, so "--version --help" prints only the help.
BOOL D3DFEAnswerInformationRequest(const char* cmdLine) {
  if (!cmdLine) return 0;
  if (HasWord(cmdLine, "--help") || HasWord(cmdLine, "-h") || HasWord(cmdLine, "-?")) {
    fputs(USAGE, stdout);
    const char* own = ApplicationHelp();
    // A null or empty text adds nothing, not even the blank line.
    if (own && *own) {
      fputs("\n", stdout);
      fputs(own, stdout);
    }
    fputs(ENVIRONMENT, stdout);
    // Output to a pipe or file is normally held in a buffer; flushing hands it over now, however
    // the process ends later.
    fflush(stdout);
    return 1;
  }
  if (HasWord(cmdLine, "--version")) {
    printf("tablefog %s\n", TABLEFOG_VERSION);
    printf("Licence: Expat (MIT)\n");
    fflush(stdout);
    return 1;
  }
  return 0;
}
