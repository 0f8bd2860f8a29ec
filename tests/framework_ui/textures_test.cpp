// Texture loading: sources, companion, checks in order, format choice, conversion, the list.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ddraw/live.h"
#include "tests/framework_ui/ui_helpers.h"

namespace {

using testapp::Result;

// The list goes into the JSON as it stands, so callers pass quoted names with their commas: "565",
// "1555" gives the driver two formats in that order, and an index such as nOpaqueFormat is a
// position in this list.
std::string Formats(const std::string& list) {
  return R"({"drivers": [{"texture_formats": [)" + list + "]}]}";
}

// A load inside InitView, with what it left behind.
struct Load {
  // The starting values match no expected result: a load that never ran leaves -1 rather than TRUE
  // or FALSE, and a texture of 1 shows whether the load really wrote null.
  BOOL ok = -1;
  IDirectDrawSurface7* texture = reinterpret_cast<IDirectDrawSurface7*>(1);
  int texturesAfter = -1;
  int bitmapsBefore = -1, bitmapsAfter = -1;
  std::vector<WORD> pixels;  // 16-bit texels, rows top first
};

// Bitmaps are counted right before and right after the load, so a bitmap it fails to free shows as
// a difference. It must run while the set-up is live, because the lock needs the surface.
Load LoadNow(const char* name, BOOL translucent) {
  Load l;
  l.bitmapsBefore = win32::observe::live_objects().bitmaps;
  l.ok = D3DFELoadTexture(name, translucent, &l.texture);
  l.bitmapsAfter = win32::observe::live_objects().bitmaps;
  l.texturesAfter = nTextures;
  // After a failed load or lock, pixels stays empty, which makes a later comparison with the
  // expected texels fail.
  if (l.ok && l.texture) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof(d);
    if (l.texture->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) == DD_OK) {
      const BYTE* base = static_cast<const BYTE*>(d.lpSurface);
      for (DWORD y = 0; y < d.dwHeight; ++y)
        for (DWORD x = 0; x < d.dwWidth; ++x) {
          WORD v;
          // Rows lie lPitch bytes apart, which may be more than the width times 2. The step of 2
          // bytes holds for 16-bit formats only.
          memcpy(&v, base + y * static_cast<size_t>(d.lPitch) + x * 2, 2);
          l.pixels.push_back(v);
        }
      l.texture->Unlock(nullptr);
    }
  }
  return l;
}

// Runs one set-up in dir with the profile, making the loads from InitView.
Result RunLoads(const ui::TempDir& dir, const std::string& profile, const std::function<void()>& loads,
                const std::string& script = "", int frames = 0) {
  // The loads name their files relative to dir. The old directory comes back when cd is destroyed,
  // after the run has ended.
  ui::ChangeDir cd(dir.path);
  testapp::Run run;
  run.profile = profile;
  run.command_line = "-AUTOKILL_TIME=" + std::to_string(frames);
  run.input_script = script;
  bool first = true;
  run.app.on_init_view = [&] {
    // A rebuild calls InitView again; loading on the first call alone keeps the results captured
    // there from being overwritten. It returns true whatever the loads gave, so a failed load does
    // not fail the set-up.
    if (first) loads();
    first = false;
    return true;
  };
  return testapp::run(run);
}

// Three texels: (255, 128, 15), white, black; the companion's greys 255, 128, 15.
void WriteTexturePair(const ui::TempDir& dir, const std::string& name, int companionW = 3) {
  const ui::Rgb colours[3] = {{255, 128, 15}, {255, 255, 255}, {0, 0, 0}};
  const uint8_t greys[3] = {255, 128, 15};
  ui::WriteBmp24(dir.file(name), 3, 1, [&](int x, int) { return colours[x]; });
  // "textures/leaf.bmp" becomes "ttextures/leaf.bmp", so for a name with a directory the caller
  // must create both directories first.
  const std::string companion = "t" + name;  // in front of the whole path
  // A width of 0 leaves the companion out; a width other than 3 gives one whose size does not
  // match the texture, with the greys taken in turn.
  if (companionW > 0)
    ui::WriteBmp24(dir.file(companion), companionW, 1, [&](int x, int) {
      uint8_t g = greys[x % 3];
      return ui::Rgb{g, g, g};
    });
}

// The file in dir has the same name but is 2 x 2, so the 4*2 in the log tells that the resource
// was taken. The 16 bytes are 4 x 2 texels of 2 bytes.
TEST(Textures, ResourceWinsOverAFileAndConvertsTopBitsUpright) {
  ui::TempDir dir;
  ui::WriteBmp24(dir.file("UITEX"), 2, 2, [](int, int) { return ui::Rgb{1, 2, 3}; });
  Load l;
  Result r = RunLoads(dir, "", [&] { l = LoadNow("UITEX", FALSE); });
  ASSERT_EQ(l.ok, 1) << r.log;
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin : Loading texture from resource : UITEX (4*2) 5650  -> 16 Bytes\n"}))
      << r.log;
  // Top row: red, green, blue, white; bottom row: black, grey 128, grey 15, (255, 128, 15).
  EXPECT_EQ(l.pixels, (std::vector<WORD>{0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410, 0x0861, 0xFC01}));
  EXPECT_EQ(l.texturesAfter, 1);
  EXPECT_EQ(l.bitmapsAfter, l.bitmapsBefore);
  EXPECT_EQ(r.live_ddraw, 0) << r.live_description;
}

struct ChoiceCase {
  const char* what;
  std::string formats;
  BOOL translucent;
  // Zero-based positions in formats, -1 for none. 565 is preferred to 555 and 4444 to 1555,
  // wherever they stand: "555", "565", "1555", "4444" gives 1 and 3.
  int opaque, translucentFormat;
  const char* counts;             // as the log line shows them
  std::vector<WORD> pixels;       // the three texels of WriteTexturePair
};

class FormatChoice : public testing::TestWithParam<ChoiceCase> {};

// Both indexes are checked in every case, as one enumeration settles both, whichever kind of
// texture the load asked for.
TEST_P(FormatChoice, PicksTheRichestFormatsAndConvertsExactly) {
  const ChoiceCase& c = GetParam();
  ui::TempDir dir;
  WriteTexturePair(dir, "tex.bmp");
  Load l;
  // Starts at -2 because -1 is a valid answer, meaning that no such format was found.
  int opaque = -2, translucent = -2;
  Result r = RunLoads(dir, Formats(c.formats), [&] {
    l = LoadNow("tex.bmp", c.translucent);
    opaque = nOpaqueFormat;
    translucent = nTranslucentFormat;
  });
  ASSERT_EQ(l.ok, 1) << r.log;
  EXPECT_EQ(opaque, c.opaque);
  EXPECT_EQ(translucent, c.translucentFormat);
  // The "(t)" mark is expected only if the load asked for translucency and got a format for it; a
  // load forced to opaque is logged without it. The 6 bytes are 3 x 1 texels of 2 bytes.
  std::string line = std::string("D3DTrellin : Loading texture from file : ") + (c.translucent && c.translucentFormat >= 0 ? "(t)" : "") +
                     "tex.bmp (3*1) " + c.counts + "  -> 6 Bytes\n";
  EXPECT_TRUE(testapp::has_lines(r.log, {line})) << r.log;
  EXPECT_EQ(l.pixels, c.pixels);
}

// The texels can be worked out by hand. In 4444 the first has alpha 15, red 15, green 128 >> 4 = 8
// and blue 15 >> 4 = 0, hence 0xFF80; white with alpha 8 gives 0x8FFF. In 1555 the first is 0x8000
// + (31 << 10) + (16 << 5) + 1 = 0xFE01.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatChoice,
    testing::Values(
        // 565: (255,128,15) -> 31, 32, 1; the top bits, never rounded.
        ChoiceCase{"opaque 565", R"("555", "565", "1555", "4444")", FALSE, 1, 3, "5650", {0xFC01, 0xFFFF, 0x0000}},
        ChoiceCase{"opaque 555", R"("555", "1555")", FALSE, 0, 1, "5550", {0x7E01, 0x7FFF, 0x0000}},
        // 4444 with alpha from the companion's red: 255 -> 15, 128 -> 8, 15 -> 0.
        ChoiceCase{"translucent 4444", R"("565", "555", "1555", "4444")", TRUE, 0, 3, "4444", {0xFF80, 0x8FFF, 0x0000}},
        // 1555: alpha is the top bit: 255 -> 1, 128 -> 1, 15 -> 0.
        ChoiceCase{"translucent 1555", R"("565", "1555")", TRUE, 0, 1, "5551", {0xFE01, 0xFFFF, 0x0000}},
        // No translucent format: loaded opaque, alpha count 0.
        ChoiceCase{"translucent forced opaque", R"("565")", TRUE, 0, -1, "5650", {0xFC01, 0xFFFF, 0x0000}}),
    [](const testing::TestParamInfo<ChoiceCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a test name, so "opaque 565"
      // becomes "opaque_565". Two descriptions must not become equal by this, as names in a suite
      // have to be unique.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// Two messages are expected in this order: one that no format was found and one that the load
// falls back to opaque. The second has a line break in its middle.
TEST(Textures, TranslucentWithoutATranslucentFormatWarnsInTwoLines) {
  ui::TempDir dir;
  WriteTexturePair(dir, "tex.bmp");
  Result r = RunLoads(dir, Formats(R"("565")"), [&] { LoadNow("tex.bmp", TRUE); });
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin *WARNING* : No translucent texture format was found.\n",
                                         "D3DTrellin *WARNING* : No Translucent texture format was found\n"
                                         "Texture forced to opaque.\n"}))
      << r.log;
}

// The name is passed with a backslash while the files are written with a slash. The "(t)" in the
// log shows that the companion was found in ttextures, not as textures\tleaf.bmp.
TEST(Textures, CompanionNameHasTheTBeforeTheWholePath) {
  ui::TempDir dir;
  std::filesystem::create_directory(dir.file("textures"));
  std::filesystem::create_directory(dir.file("ttextures"));
  WriteTexturePair(dir, "textures/leaf.bmp");
  // WriteBytes reports no error, so the companion's presence is asserted before the load relies on
  // it.
  ASSERT_TRUE(ui::Exists(dir.file("ttextures/leaf.bmp")));
  Load l;
  Result r = RunLoads(dir, "", [&] { l = LoadNow("textures\\leaf.bmp", TRUE); });
  EXPECT_EQ(l.ok, 1) << r.log;
  EXPECT_TRUE(testapp::has_lines(r.log, {"from file : (t)textures\\leaf.bmp (3*1) 4444"})) << r.log;
}

// Each case ends before the "Loading texture from" line is logged, so that line must be absent as
// well as the warning present.
TEST(Textures, FailedLoadsTakeNoEntryAndHoldNoBitmap) {
  struct Case {
    const char* what;
    int companionW;         // 0: no companion file
    bool noTextureMemory;
    std::string line;
  } cases[] = {
      {"missing companion", 0, false, "D3DTrellin *WARNING* : File ttex.bmp not found.\n"},
      {"companion of another size", 2, false,
       "D3DTrellin *WARNING* : Dimensions of texture and translucent texture do not match.\n"},
      // The memory check comes first.
      {"too large and of another size", 2, true, "D3DTrellin *WARNING* : Not enough memory to allocate texture.\n"},
  };
  for (const Case& c : cases) {
    ui::TempDir dir;
    WriteTexturePair(dir, "tex.bmp", c.companionW);
    Load l;
    Result r = RunLoads(dir, "", [&] {
      // Armed inside InitView, just before the load, so that the query that fails is the load's
      // own and not one made during the set-up.
      if (c.noTextureMemory)
        machine::fault::arm({.op = "GetAvailableVidMem", .nth = 1, .times = 1, .result = E_FAIL});
      l = LoadNow("tex.bmp", TRUE);
    });
    SCOPED_TRACE(c.what);
    EXPECT_EQ(l.ok, 0);
    // The pointer was 1 before the call, so null here means that the load cleared it. The earliest
    // checks behave differently; see FirstChecksLeaveTheCallersPointerAlone.
    EXPECT_EQ(l.texture, nullptr);
    EXPECT_EQ(l.texturesAfter, 0);
    EXPECT_EQ(l.bitmapsAfter, l.bitmapsBefore);
    EXPECT_TRUE(testapp::has_lines(r.log, {c.line})) << r.log;
    EXPECT_EQ(r.log.find("Loading texture from"), std::string::npos);
    EXPECT_EQ(r.live_ddraw, 0) << r.live_description;
  }
}

// The second load is translucent and fails too, although 1555 and 4444 are on offer: an opaque
// format is required for both kinds of load.
TEST(Textures, NoOpaqueFormatFailsEveryLoadAfterEnumeratingAgain) {
  // Only 1555 and 4444; and 31 formats whose one opaque format comes 31st (never seen).
  std::string many;
  // Every round brings its own comma, so the 565 added after the loop ends the list as entry 31
  // and the JSON stays valid.
  for (int i = 0; i < 30; ++i) many += R"("4444", )";
  many += R"("565")";
  for (const std::string& formats : {std::string(R"("1555", "4444")"), many}) {
    ui::TempDir dir;
    WriteTexturePair(dir, "tex.bmp");
    Load first, second;
    int listed = -1;
    Result r = RunLoads(dir, Formats(formats), [&] {
      first = LoadNow("tex.bmp", FALSE);
      listed = nTextureFormats;
      second = LoadNow("tex.bmp", TRUE);
    });
    EXPECT_EQ(first.ok, 0);
    EXPECT_EQ(second.ok, 0);
    EXPECT_EQ(first.texture, nullptr);
    EXPECT_LE(listed, MAX_TEXTURE_FORMATS);
    // The pair of warnings is expected twice, once per load: a failed search is not remembered,
    // and the second load enumerates again.
    const std::string none = "D3DTrellin *WARNING* : No opaque texture format was found.\n";
    const std::string fail = "D3DTrellin *WARNING* : No Opaque format supported.\n";
    EXPECT_TRUE(testapp::has_lines(r.log, {none, fail, none, fail})) << r.log;
  }
}

// The expected text is one string, not two entries, because the warning must follow the error
// directly on the same log line.
TEST(Textures, EnumerationFailureMessageHasNoLineEnd) {
  ui::TempDir dir;
  WriteTexturePair(dir, "tex.bmp");
  Load l;
  Result r = RunLoads(dir, "", [&] {
    machine::fault::arm({.op = "EnumTextureFormats", .nth = 1, .times = 1, .result = E_FAIL});
    l = LoadNow("tex.bmp", FALSE);
  });
  EXPECT_EQ(l.ok, 0);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin *ERROR* : Enumeration of texture formats failed."
                                         "D3DTrellin *WARNING* : No texture format supported.\n"}))
      << r.log;
}

TEST(Textures, FirstChecksLeaveTheCallersPointerAlone) {
  // A marker address, compared but never dereferenced. The load that gets it runs from on_start,
  // before DirectDraw is set up, and must return without writing to it.
  IDirectDrawSurface7* untouched = reinterpret_cast<IDirectDrawSurface7*>(0x1234);
  BOOL beforeSetUp = -1, nullPointer = -1;
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=0";
  run.app.on_start = [&] { beforeSetUp = D3DFELoadTexture("UITEX", FALSE, &untouched); };
  run.app.on_init_view = [&] {
    nullPointer = D3DFELoadTexture("UITEX", FALSE, nullptr);
    return true;
  };
  Result r = testapp::run(run);
  EXPECT_EQ(beforeSetUp, 0);
  EXPECT_EQ(nullPointer, 0);
  EXPECT_EQ(untouched, reinterpret_cast<IDirectDrawSurface7*>(0x1234));
  EXPECT_TRUE(testapp::has_lines(
      r.log, {"D3DTrellin *ERROR* : DirectDraw/Direct3D are NOT initialised -> Can't load texture.\n",
              "D3DTrellin *WARNING* : Invalid texture surface pointer.\n"}))
      << r.log;
}

TEST(Textures, ListHolds256UntilTheNextTeardown) {
  ui::TempDir dir;
  ui::WriteBmp24(dir.file("dot.bmp"), 1, 1, [](int, int) { return ui::Rgb{255, 0, 0}; });
  int loaded = 0;
  Load overflow, afterRebuild;
  IDirectDrawSurface7* firstEntry = nullptr;
  ui::ChangeDir cd(dir.path);
  // The run is built here instead of by RunLoads, which loads in the first InitView only; this
  // test also needs a load after the rebuild.
  testapp::Run run;
  run.command_line = "-AUTOKILL_TIME=4";
  run.input_script = ui::Menu(1, 49809);  // full screen: a teardown and a new set-up
  int views = 0;
  run.app.on_init_view = [&] {
    if (views++ == 0) {
      for (int i = 0; i < MAX_TEXTURES; ++i) {
        IDirectDrawSurface7* t = nullptr;
        // Counts a load only if it succeeded and its surface sits at index i, so a total of
        // MAX_TEXTURES also proves that entries are appended in order.
        loaded += D3DFELoadTexture("dot.bmp", FALSE, &t) && t == TextureList[i];
      }
      // Drops the output of the loads so far, leaving the log to start with the load that exceeds
      // the limit.
      win32::observe::clear_debug_output();
      overflow = LoadNow("dot.bmp", FALSE);
    } else {
      // The teardown has emptied the list, so this load must get index 0 and bring the count to 1,
      // not fail like the one before.
      afterRebuild = LoadNow("dot.bmp", FALSE);
      firstEntry = TextureList[0];
    }
    return true;
  };
  Result r = testapp::run(run);
  EXPECT_EQ(loaded, MAX_TEXTURES);
  EXPECT_EQ(overflow.ok, 0);
  EXPECT_EQ(overflow.texturesAfter, MAX_TEXTURES);
  EXPECT_EQ(overflow.bitmapsAfter, overflow.bitmapsBefore);
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin *WARNING* : Reached maximum number of textures.\n"}));
  EXPECT_EQ(afterRebuild.ok, 1);
  EXPECT_EQ(afterRebuild.texturesAfter, 1);
  EXPECT_EQ(firstEntry, afterRebuild.texture);
  EXPECT_EQ(afterRebuild.pixels, std::vector<WORD>{0xF800});
  EXPECT_EQ(r.exit_code, 555);
  EXPECT_EQ(r.live_ddraw, 0) << r.live_description;
}

TEST(Textures, BitmapFilesOtherThan24BitAreConvertedOrRefused) {
  ui::TempDir dir;
  // An 8-bit bitmap with a two-colour palette, 2 x 1: the layer's reader converts it.
  std::vector<uint8_t> pal8 = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                               40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                               4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                               0, 0, 255, 0,   // index 0: red
                               255, 0, 0, 0,   // index 1: blue
                               0, 1, 0, 0};
  ui::WriteBytes(dir.file("pal8.bmp"), pal8);
  // A 24-bit header that promises more pixels than the file holds.
  std::vector<uint8_t> truncated = pal8;
  // In a BMP header, offset 28 holds the bits per pixel and offset 18 the low byte of the width.
  // One row would now take 200 x 3 = 600 bytes, while the whole file has 66.
  truncated[28] = 24;
  truncated[18] = 200;
  ui::WriteBytes(dir.file("short.bmp"), truncated);
  // These bytes lack the "BM" signature, so the file is refused at its header. The log reports it
  // as not found, just like the short one.
  ui::WriteBytes(dir.file("junk.bmp"), std::vector<uint8_t>(100, 0x5A));
  Load converted, refusedShort, refusedJunk;
  Result r = RunLoads(dir, "", [&] {
    converted = LoadNow("pal8.bmp", FALSE);
    refusedShort = LoadNow("short.bmp", FALSE);
    refusedJunk = LoadNow("junk.bmp", FALSE);
  });
  EXPECT_EQ(converted.ok, 1) << r.log;
  EXPECT_EQ(converted.pixels, (std::vector<WORD>{0xF800, 0x001F}));
  for (const Load* l : {&refusedShort, &refusedJunk}) {
    EXPECT_EQ(l->ok, 0);
    EXPECT_EQ(l->texture, nullptr);
    EXPECT_EQ(l->bitmapsAfter, l->bitmapsBefore);
  }
  EXPECT_TRUE(testapp::has_lines(r.log, {"D3DTrellin *WARNING* : File short.bmp not found\n",
                                         "D3DTrellin *WARNING* : File junk.bmp not found\n"}))
      << r.log;
  EXPECT_EQ(converted.texturesAfter, 1);
  // Still the one entry of pal8.bmp: the two refused loads neither added an entry nor removed the
  // existing one.
  EXPECT_EQ(refusedJunk.texturesAfter, 1);
}

// The cases follow the load's steps: the system memory surface, its lock, the video memory
// surface, then the copy. The later a step fails, the more there is to release.
TEST(Textures, AFailedCreationOrCopyReleasesEverything) {
  struct Case {
    // caps narrows a rule to surfaces of that kind. With DDSCAPS_TEXTURE and nth 2, the first
    // texture surface succeeds and the video memory one fails.
    machine::fault::Rule rule;
    std::string line;
  } cases[] = {
      {{.op = "CreateSurface", .nth = 1, .times = 1, .result = E_FAIL, .caps = DDSCAPS_SYSTEMMEMORY},
       "D3DTrellin *WARNING* : Failed to create texture surface.\n"},
      {{.op = "Lock", .nth = 1, .times = 1, .result = E_FAIL},
       "D3DTrellin *WARNING* : Failed to lock texture surface.\n"},
      {{.op = "CreateSurface", .nth = 2, .times = 1, .result = E_FAIL, .caps = DDSCAPS_TEXTURE},
       "D3DTrellin *WARNING* : CreateSurface() (video memory texture surface)failed.\n"},
      {{.op = "Load", .nth = 1, .times = 1, .result = E_FAIL}, "D3DTrellin *WARNING* : Load() failed.\n"},
  };
  for (const Case& c : cases) {
    ui::TempDir dir;
    WriteTexturePair(dir, "tex.bmp");
    Load l;
    // The two start with different values, so the comparison below cannot pass if the callback
    // never ran.
    int surfacesBefore = -1, surfacesAfter = -2;
    Result r = RunLoads(dir, "", [&] {
      machine::fault::arm(c.rule);
      surfacesBefore = ddraw::live::count(ddraw::live::SURFACE_TEXTURE);
      l = LoadNow("tex.bmp", FALSE);
      surfacesAfter = ddraw::live::count(ddraw::live::SURFACE_TEXTURE);
    });
    SCOPED_TRACE(c.line);
    EXPECT_EQ(l.ok, 0);
    EXPECT_EQ(l.texture, nullptr);
    EXPECT_EQ(l.texturesAfter, 0);
    EXPECT_EQ(TextureList[0], nullptr);
    EXPECT_EQ(surfacesAfter, surfacesBefore);
    EXPECT_EQ(l.bitmapsAfter, l.bitmapsBefore);
    EXPECT_TRUE(testapp::has_lines(r.log, {c.line})) << r.log;
  }
}

}  // namespace
