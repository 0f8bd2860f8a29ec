// The text tool: a table of text windows on a virtual 640 x 480 screen, free text, and
// the glyph drawing behind both, with the built-in fonts of data/fontdata.h.
//
// Windows (textwindow.cpp, textlayout.cpp, textdisplay.cpp) hold only text and numbers:
// they are made before Direct3D exists and survive every Direct3D set-up. Drawing
// (glyphdraw.cpp) needs DTGlyphonInit for the current device, and every drawing call sits
// inside a scene and inside a D3DTGlyphonRenderStates(0) / (1) bracket.
//
// Positions given to the window calls are percentages of the screen (x 6.4 across, x 4.8
// down); the tool keeps them in virtual units. Text sizes above 0 pick the scalable font at
// that scale, negative ones the small fixed font. Colours are 0xAARRGGBB.
#pragma once

#include "platform/ddraw/ddraw7.h"

// ---- Window table -------------------------------------------------------------------

#define MAX_WINDOWS 500  // index 0 is never a window: it means "none" and free text

// dwFlags of a window; 0 is a free slot. 0x08 is never used.
#define WINDOW_ACTIVE 0x01       // the slot holds a window and its buffers
#define WINDOW_BODY_ON 0x02      // body background and lines are shown
#define WINDOW_TITLE_ON 0x04     // title bar is shown
#define WINDOW_OPAQUE 0x10       // backgrounds without blending, opaque textures
#define WINDOW_NO_FRAME 0x20     // text only, no background rectangles
#define WINDOW_AUTO_SIZE 0x40    // size follows the text after every print
#define WINDOW_PLAIN_FRAME 0x80  // plain background textures instead of bevelled ones

// Commands of D3DTGlyphonSetWindowFlags, applied in this order. None clears OPAQUE,
// NO_FRAME, AUTO_SIZE or PLAIN_FRAME.
#define WCMD_SHOW_BODY 0x01
#define WCMD_HIDE_BODY 0x02
#define WCMD_SHOW_TITLE 0x04
#define WCMD_HIDE_TITLE 0x08
#define WCMD_OPAQUE 0x10
#define WCMD_NO_FRAME 0x20
#define WCMD_AUTO_SIZE 0x40  // also sizes the window at once
#define WCMD_PLAIN_FRAME 0x80

#define WINDOW_TITLE_BYTES 1000

struct TextWindow {
  DWORD dwFlags;
  char* pszBody;           // nLines lines of nLineStride bytes, each zero-terminated
  DWORD nLineStride;       // characters per line + 1
  DWORD nLines;
  DWORD nCursor;           // next write: line nCursor / nLineStride, column the rest
  float fTitleSize;
  float fTitleRightMin;    // right title starts no nearer the left edge than this
  D3DCOLOR dwTitleLeftColor;
  D3DCOLOR dwTitleRightColor;
  D3DCOLOR dwTitleBackColor;
  char* pszTitleLeft;      // WINDOW_TITLE_BYTES each
  char* pszTitleRight;
  float fBodySize;
  D3DCOLOR dwBodyColor;
  D3DCOLOR dwBodyBackColor;
  float fPosX, fPosY;      // top-left corner, virtual units
  float fWidth, fHeight;   // window width and body height; the title bar comes on top
};

extern TextWindow WindowTable[MAX_WINDOWS];
extern int nNextWindow;  // index the next creation takes, 1 to 499 in a ring

// ---- Windows ------------------------------------------------------------------------
// Every call but creation and freeing ignores a slot that is not active, and an index
// outside 1 .. MAX_WINDOWS - 1 (such as the -1 of a titled window without texts).

// A window of nChars characters per line and nLines lines, with default colours,
// position (0, 0) and size 20 x 20 virtual units. Takes the next index of the ring and
// reclaims whatever was there; after index 499 it wraps to 1 with a warning. Returns the
// index, or 0 when the buffers cannot be had or the size is below 1 x 1.
int D3DTGlyphonCreateWindow(int nChars, int nLines);

// A window styled as the system's information panels, filled and sized to its text: with
// a title it has 50 lines and the key pictograms on the right of the title bar; without,
// one line styled like a title bar. Returns -1 when both texts are NULL. The texts are
// taken as they are ("%%" gives one percent sign; other conversions stay as written).
int D3DTGlyphonCreateTitledWindow(float fX, float fY, int nChars, const char* pszTitle,
                                  const char* pszBody);

void D3DTGlyphonSetWindowFlags(int nWindow, DWORD dwCommands);

// Colours, body text size, position and size, all in percent of the screen.
void D3DTGlyphonSetWindow(int nWindow, D3DCOLOR dwBackColor, D3DCOLOR dwTextColor,
                          float fSize, float fX, float fY, float fWidth, float fHeight);

// A NULL text keeps the title text as it was; the texts are taken as they are ("%%" gives
// one percent sign). Sets fTitleRightMin from the left text's width.
void D3DTGlyphonSetTitle(int nWindow, D3DCOLOR dwBackColor, float fSize, D3DCOLOR dwLeftColor,
                         const char* pszLeft, D3DCOLOR dwRightColor, const char* pszRight);

// printf-style text appended to the body with word wrap; the oldest lines scroll away when
// the next character needs a line below the last. Output longer than
// (nLines + 1) x (nLineStride + 1) bytes is cut.
void D3DTGlyphonWindowPrint(int nWindow, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));

// Fits the size to the text: nMode 0 both, 1 width, 2 height.
void D3DTGlyphonAdjustWindowSize(int nWindow, int nMode);

// Draws the window. Needs DTGlyphonInit; before it, logs that and draws nothing.
void D3DTGlyphonDisplayWindow(int nWindow);

void D3DTGlyphonFreeWindow(int nWindow);
void D3DTGlyphonFreeAllWindows();

// ---- Window layout: the drawing of a window as a list of primitive calls --------------

enum GlyphonCmdKind {
  GLYPHON_CMD_STATES,  // D3DTGlyphonRenderStates(nMode)
  GLYPHON_CMD_FRAME,   // D3DTGlyphonDrawFrame(nWindow, dwColor, fDepth, fX, fY, fWidth, fHeight)
  GLYPHON_CMD_TEXT,    // D3DTGlyphonDrawText(nWindow, fDepth, fX, fY, fSize, dwColor, pszText)
};

struct GlyphonDrawCmd {
  GlyphonCmdKind nKind;
  int nMode;
  int nWindow;
  D3DCOLOR dwColor;
  float fDepth;
  float fX, fY, fWidth, fHeight;
  float fSize;
  const char* pszText;  // points into the window's buffers
};

using GlyphonDrawSink = void (*)(const GlyphonDrawCmd& cmd, void* pUser);

// Hands the calls that draw window nWindow to pfnSink in drawing order: the state bracket,
// title bar, title texts, body background and non-empty body lines. An inactive slot gives
// none. With bReady false it logs the missing-textures message and gives none.
// D3DTGlyphonDisplayWindow is this with the tool's own readiness and the real primitives.
void D3DTGlyphonLayoutWindow(int nWindow, BOOL bReady, GlyphonDrawSink pfnSink, void* pUser);

// ---- Glyph drawing and measuring --------------------------------------------------------
// Measuring lives in textwidth.cpp; everything else below in glyphdraw.cpp.

// Width of a text in virtual units: a space is 10 x size (5 in the small font), a glyph
// 255 x size x its table width (255 x width in the small font); digits count as '0'.
float D3DTGlyphonGetTextWidth(float fSize, const char* pszText);

// Creates the tool's textures and arrays for a device and render-target size, releasing
// an earlier set first. FALSE on failure, with the reason on the debugger output.
BOOL DTGlyphonInit(LPDIRECT3DDEVICE7 pDevice, LPDIRECTDRAW7 pDD, DWORD dwWidth, DWORD dwHeight);

// Releases the textures, staging surfaces and vertex array. Does not clear bTexturesReady.
void D3DTGlyphonReleaseTextures();

// Uploads one texture slot (0 font, 1 to 4 backgrounds) as ARGB 4444: nMode 0 a 16-bit
// image after a 16-byte header, nMode 1 an 8-bit coverage bitmap. nSize texels square.
BOOL UpLoad4444(int nSlot, const void* pData, int nSize, int nMode);

// 0 saves the device states the tool changes and sets its own; 1 restores them. No nesting.
void D3DTGlyphonRenderStates(int nMode);

// A background rectangle in virtual units. FALSE when nothing was drawn (no textures, or
// a colour with alpha 0).
BOOL D3DTGlyphonDrawFrame(int nWindow, D3DCOLOR dwColor, float fDepth, float fX, float fY,
                          float fWidth, float fHeight);

// A run of glyphs at (fX, fY) virtual units; nWindow 0 is free text, any other index clips
// to that window. At most 5000 characters.
void D3DTGlyphonDrawText(int nWindow, float fDepth, float fX, float fY, float fSize,
                         D3DCOLOR dwColor, const char* pszText);

// Free text at (fX, fY) percent of the screen, formatted into 5000 characters at most.
void D3DTGlyphonScreenPrint(float fX, float fY, float fSize, D3DCOLOR dwColor,
                            const char* pszFormat, ...) __attribute__((format(printf, 5, 6)));

// Set once DTGlyphonInit has completed; cleared when it starts (defined in glyphdraw.cpp).
extern BOOL bTexturesReady;
