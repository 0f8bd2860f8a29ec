// The command line: the framework's options, and the application's copy without them.
//
// Words are separated by spaces and hyphens and upper-cased before they are tested. Limits:
// a command line of 299 characters (longer ones lose their words past the limit), values of
// 31 characters and a capture directory of 254 (longer ones are refused); each refusal or
// cut is logged by D3DFEParseCommandLine.
#include "framework/framework.h"
#include "platform/win32/whole_file.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

static const char* const SEPARATORS = " -";
static const size_t MAX_CMDLINE = CMDLINE_SIZE - 1;
static const size_t MAX_VALUE = OPTION_VALUE_SIZE - 1;
static const size_t MAX_CAPTURE_DIR = CAPTURE_DIR_SIZE - 2;  // room for the backslash

static bool IsSeparator(char c) { return c == ' ' || c == '-'; }

// Upper-cased copy of at most MAX_CMDLINE characters; a word that would be cut at the
// limit is dropped whole, so that no shortened value is ever read. Returns true when cut.
static bool CopyCommandLine(const char* cmdLine, char* out) {
  size_t length = cmdLine ? strlen(cmdLine) : 0;
  bool cut = length > MAX_CMDLINE;
  if (cut) {
    length = MAX_CMDLINE;
    if (!IsSeparator(cmdLine[length])) {
      while (length > 0 && !IsSeparator(cmdLine[length - 1])) --length;
    }
  }
  for (size_t i = 0; i < length; ++i) out[i] = (char)toupper((unsigned char)cmdLine[i]);
  out[length] = 0;
  return cut;
}

// Signed decimal from the leading characters; false when they are not a number. Values
// beyond an int saturate rather than wrap.
static bool ReadNumber(const char* text, int* value) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!isdigit((unsigned char)*p)) return false;
  int64_t n = 0;
  while (isdigit((unsigned char)*p)) {
    if (n < INT32_MAX) n = n * 10 + (*p - '0');
    ++p;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  *value = (int)n;
  return true;
}

// The value of KEY=value when the word holds the key, else null.
static const char* ValueOf(const char* word, const char* key) {
  const char* at = strstr(word, key);
  return at ? at + strlen(key) : nullptr;
}

// The capture path of a CAPTURE_DIR= value: inside the quotes when it starts with one.
static void CapturePath(const char* value, char* path, size_t size, bool* quoted) {
  *quoted = value[0] == '"';
  const char* start = *quoted ? value + 1 : value;
  size_t length = strlen(start);
  if (*quoted) {
    const char* end = strchr(start, '"');
    if (end) length = (size_t)(end - start);
  }
  if (length >= size) length = size - 1;
  memcpy(path, start, length);
  path[length] = 0;
}

static const char* const PLAIN_WORDS[] = {"AUTOKILL", "FULLSCREEN", "SECONDARY",
                                          "NOMEMORYCHECK", "RGBDEVICE", "REFDEVICE"};
static const char* const REMOVED_KEYS[] = {"WIDTH=",   "HEIGHT=",        "BPP=", "CAPTURE=",
                                           "CAPTURE_DIR=", "AUTOKILL_TIME=", "SETTING="};

void D3DFERemoveOption(char* str, const char* pattern) {
  if (!str || !pattern || !pattern[0]) return;
  char* at = strstr(str, pattern);
  if (!at) return;
  char* after = at + strlen(pattern);
  if (*after) ++after;  // the separator that followed it
  memmove(at, after, strlen(after) + 1);
}

void D3DFEStripOptions(const char* cmdLine, char* out) {
  if (!out) return;
  CopyCommandLine(cmdLine, out);
  char words[CMDLINE_SIZE];
  CopyCommandLine(cmdLine, words);

  char pattern[CMDLINE_SIZE + 16];
  char* save = nullptr;
  for (char* word = strtok_r(words, SEPARATORS, &save); word;
       word = strtok_r(nullptr, SEPARATORS, &save)) {
    for (const char* plain : PLAIN_WORDS) {
      if (strcmp(word, plain) == 0) {
        snprintf(pattern, sizeof(pattern), "-%s", plain);
        D3DFERemoveOption(out, pattern);
      }
    }
    for (const char* key : REMOVED_KEYS) {
      const char* value = ValueOf(word, key);
      if (!value) continue;
      if (strcmp(key, "CAPTURE_DIR=") == 0) {
        char path[CMDLINE_SIZE];
        bool quoted;
        CapturePath(value, path, sizeof(path), &quoted);
        if (strlen(path) > MAX_CAPTURE_DIR) continue;  // refused, so left to the application
        if (quoted) {
          snprintf(pattern, sizeof(pattern), "-CAPTURE_DIR=%c%s%c", '"', path, '"');
        } else {
          snprintf(pattern, sizeof(pattern), "-CAPTURE_DIR=%s", path);
        }
      } else {
        if (strlen(value) > MAX_VALUE) continue;  // refused, so left to the application
        char option[32];
        snprintf(option, sizeof(option), "%.*s", (int)(strlen(key) - 1), key);
        snprintf(pattern, sizeof(pattern), "-%s=%s", option, value);
      }
      D3DFERemoveOption(out, pattern);
    }
  }
}

static void ParseWord(const char* word) {
  if (strcmp(word, "AUTOKILL") == 0) bAutoKill = 1;
  if (strcmp(word, "FULLSCREEN") == 0) dwPreferences |= PREF_FULLSCREEN;
  if (strcmp(word, "SECONDARY") == 0) dwPreferences |= PREF_USE_SECONDARY;
  if (strcmp(word, "NOMEMORYCHECK") == 0) dwPreferences |= PREF_NO_MEMORY_CHECK;
  if (strcmp(word, "RGBDEVICE") == 0) {
    dwPreferences |= PREF_RGB_DEVICE;
    dwPreferences &= ~PREF_REF_DEVICE;
  }
  if (strcmp(word, "REFDEVICE") == 0) dwPreferences |= PREF_REF_DEVICE;

  static const char* const NUMBER_KEYS[] = {"BUFFER=",  "DEPTH=",         "STENCIL=",
                                            "WIDTH=",   "HEIGHT=",        "BPP=",
                                            "CAPTURE=", "AUTOKILL_TIME=", "SETTING="};
  for (const char* key : NUMBER_KEYS) {
    const char* value = ValueOf(word, key);
    if (!value) continue;
    if (strlen(value) > MAX_VALUE) {
      D3DFELog(LOG_WARNING, "Value of %.20s longer than %u characters ignored.\n", key,
               (unsigned)MAX_VALUE);
      continue;
    }
    int n;
    if (!ReadNumber(value, &n)) {
      char name[32];
      snprintf(name, sizeof(name), "%.*s", (int)(strlen(key) - 1), key);
      win32::host::setting_not_understood(
          name, value, "it is ignored (a number must follow the \"=\", and a hyphen starts a new word)");
      continue;
    }
    if (strcmp(key, "BUFFER=") == 0) {
      if (n >= 1 && n <= 3) {
        nBufferingMode = n;
        dwPreferences &= ~(PREF_LOCK_SINGLE_BUFFER | PREF_LOCK_DOUBLE_BUFFER |
                           PREF_LOCK_TRIPLE_BUFFER | PREF_NO_SINGLE_BUFFER | PREF_NO_TRIPLE_BUFFER);
        // The application's starting choice gives way too, or it would overrule the option.
        dwPreferences &= ~(PREF_SINGLE_BUFFER | PREF_TRIPLE_BUFFER);
      }
    } else if (strcmp(key, "DEPTH=") == 0) {
      if (n == 16 || n == 24 || n == 32) nRequestedZDepth = n;
    } else if (strcmp(key, "STENCIL=") == 0) {
      if (n == 1 || n == 2 || n == 4 || n == 8) nRequestedStencilDepth = n;
    } else if (strcmp(key, "WIDTH=") == 0) {
      nCmdWidth = n;
    } else if (strcmp(key, "HEIGHT=") == 0) {
      nCmdHeight = n;
    } else if (strcmp(key, "BPP=") == 0) {
      nCmdBpp = (n == 16 || n == 24 || n == 32) ? n : 0;
    } else if (strcmp(key, "CAPTURE=") == 0) {
      nCaptureFrame = n;
    } else if (strcmp(key, "AUTOKILL_TIME=") == 0) {
      bAutoKill = 1;
      nAutoKillFrames = n;
    }
  }

  const char* dir = ValueOf(word, "CAPTURE_DIR=");
  if (dir) {
    char path[CMDLINE_SIZE];
    bool quoted;
    CapturePath(dir, path, sizeof(path), &quoted);
    if (strlen(path) > MAX_CAPTURE_DIR) {
      D3DFELog(LOG_WARNING, "CAPTURE_DIR longer than %u characters ignored.\n",
               (unsigned)MAX_CAPTURE_DIR);
    } else {
      snprintf(szCaptureDir, sizeof(szCaptureDir), "%.254s\\", path);
    }
  }
}

void D3DFEParseCommandLine(const char* cmdLine) {
  if (!cmdLine) return;
  char words[CMDLINE_SIZE];
  if (CopyCommandLine(cmdLine, words)) {
    D3DFELog(LOG_WARNING, "Command line longer than %u characters, the rest is ignored.\n",
             (unsigned)MAX_CMDLINE);
  }
  char* save = nullptr;
  for (char* word = strtok_r(words, SEPARATORS, &save); word;
       word = strtok_r(nullptr, SEPARATORS, &save)) {
    ParseWord(word);
  }

  if (dwPreferences & (PREF_FULLSCREEN | PREF_LOCK_FULLSCREEN)) {
    if (nCmdWidth != 0 && nCmdHeight != 0) {
      int mode = D3DFEFindMode(nDriver, (DWORD)nCmdWidth, (DWORD)nCmdHeight,
                               nCmdBpp ? (DWORD)nCmdBpp : 16);
      if (mode != -1) nMode = mode;
    }
  } else {
    // A size below one pixel cannot be a window; such a value is taken as not given.
    if (nCmdWidth > 0) dwWindowWidth = (DWORD)nCmdWidth;
    if (nCmdHeight > 0) dwWindowHeight = (DWORD)nCmdHeight;
    bCustomWindowSize = 1;
  }
}
