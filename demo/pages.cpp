// The title, the five pages, the readout line and the pause banner.
#include "demo/demo.h"
#include "tools/text/glyphon.h"

// Creates the overlay's text windows and draws them over the scene. CreateInfoWindows runs once at
// start-up and keeps the handles; DrawInfoText then picks what to show each frame from the page,
// fog and pause globals that the key handler changes. Handles, titles, bodies and widths share one
// page index, so a new page needs an entry in each table.
int nReadoutWindow = 0;
int nPageWindows[DEMO_PAGES] = {};

// Entry 0 is NULL: the opening page has a title and no body text.
static const char* const szPageBody[DEMO_PAGES] = {
    NULL,
    "This demo shows the different dynamics of the three defined fog tables.\n",
    "LINEAR TABLE FOG\nFog value in the fog table is 1.0 at fStart,  and is decreased "
    "linearly to the minimun value of 0.0f at fEnd according to the equation  "
    "(fEnd - z) / (fEnd - fStart)\n\n",
    "EXP TABLE FOG\nFog value in the fog table is 1.0f at the begining, and is decreased "
    "exponentially to 0.0f according to the equation \n1 / exp(fFogDensity * z)\n\n",
    "EXP2 TABLE FOG\nFog value in the fog table is 1.0 at the begining and is decreased to "
    "0.0f according to the equation \n1 / exp((fFogDensity * z) * (fFogDensity * z))\n",
    "When Direct3D calculates fog effects, it uses the fog factor from one of the preceding "
    "equations in a blending formula, shown here: C = f*Ci + (1-f)*Cf\nThis formula "
    "effectively scales the color of the current polygon Ci by the fog factor f, and adds "
    "the product to the fog color Cf scaled by the bitwise inverse of the fog factor. The "
    "resulting color value is a blend of the fog color and the original color, as a factor "
    "of distance. \n\n",
};

static const char* const szPageTitle[DEMO_PAGES] = {
    "OSSIVELA - Table fog     ",   "OSSIVELA Table Fog (1 of 5)", "OSSIVELA Table Fog (2 of 5)",
    "OSSIVELA Table Fog (3 of 5)", "OSSIVELA Table Fog (4 of 5)", "OSSIVELA Table Fog (5 of 5)",
};

static const int nPageWidth[DEMO_PAGES] = {50, 50, 65, 65, 65, 65};

// The default case takes D3DFOG_LINEAR and any unexpected value, so the result is never null and
// can go straight to a %s.
const char* DemoFogName(int nMode) {
  switch (nMode) {
    case D3DFOG_EXP:
      return "D3DFOG_EXP";
    case D3DFOG_EXP2:
      return "D3DFOG_EXP2";
    default:
      return "D3DFOG_LINEAR";
  }
}

void CreateInfoWindows(void) {
  nReadoutWindow = D3DTGlyphonCreateTitledWindow(1.0f, 93.0f, 150, NULL, " ");
  for (int i = 0; i < DEMO_PAGES; i++)
    nPageWindows[i] =
        D3DTGlyphonCreateTitledWindow(1.0f, 1.0f, nPageWidth[i], szPageTitle[i], szPageBody[i]);
}

void DrawInfoText(void) {
  // Hiding the page leaves nPage alone, and the page keys still move it while hidden, so F3 brings
  // back whichever page is then current.
  if (bShowPage) D3DTGlyphonDisplayWindow(nPageWindows[nPage]);
  // Drawn before the print: each frame shows the line of the frame before.
  D3DTGlyphonDisplayWindow(nReadoutWindow);
  D3DTGlyphonWindowPrint(nReadoutWindow, "(CURSOR) FogIntensity = %.2f  FogType = %s\n",
                         (double)fFogDensity, DemoFogName(nFogMode));
  if (bAnimationPaused) D3DTGlyphonScreenPrint(80.0f, 3.0f, 1.0f, 0xFFFFFFFFu, "PAUSE");
}
