/*
 * Builds the description of the emulated display hardware: drivers with their devices, modes, caps
 * and memory, and the frames listed for surface loss. Everything starts from built-in defaults,
 * which a JSON profile overrides key by key. The parsing helpers report bad input by throwing
 * through fail(); parse_machine() turns that into an error string, and machine() into a message on
 * stderr and the default hardware. machine() keeps one parsed copy and builds it again when the
 * profile's generation number changes.
 */
#include "platform/machine/hardware.h"

#include "platform/abi/caps.h"
#include "platform/abi/guids.h"
#include "platform/machine/internal.h"
#include "platform/machine/machine.h"
#include "platform/machine/system.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace machine::hardware {
namespace {

using nlohmann::json;

// A software device executes and textures from system memory; a card adds video memory,
// rendering after a flip and rasterisation of its own.
constexpr uint32_t SOFTWARE_DEVICE_CAPS =
    D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
    D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_DRAWPRIMITIVES2 |
    D3DDEVCAPS_DRAWPRIMITIVES2EX;
constexpr uint32_t HARDWARE_DEVICE_CAPS = SOFTWARE_DEVICE_CAPS | D3DDEVCAPS_EXECUTEVIDEOMEMORY |
                                          D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                                          D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_HWRASTERIZATION;
// Holds no table fog bits: make_device() adds those by type, because the devices differ in them.
constexpr uint32_t BASE_RASTER_CAPS =
    D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_SUBPIXEL | D3DPRASTERCAPS_FOGVERTEX;

// 64 bits wide, so that a memory size of 4096 * MB or more does not overflow.
constexpr uint64_t MB = 1024 * 1024;

// Pairs of depth bits and stencil bits: {24, 8} fills a 32-bit pixel, {24, 0} has no stencil.
std::vector<DepthFormat> default_depth_formats() { return {{16, 0}, {24, 0}, {24, 8}, {32, 0}}; }

// Bits per pixel, then the alpha, red, green and blue masks. named_texture_format() repeats these
// values under their names, so a change here belongs there too.
std::vector<TextureFormat> default_texture_formats() {
  return {
      {16, 0, 0xF800, 0x07E0, 0x001F},                   // 565
      {16, 0, 0x7C00, 0x03E0, 0x001F},                   // 555
      {16, 0x8000, 0x7C00, 0x03E0, 0x001F},              // 1555
      {16, 0xF000, 0x0F00, 0x00F0, 0x000F},              // 4444
      {32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},  // 8888
      {32, 0, 0x00FF0000, 0x0000FF00, 0x000000FF},       // X888
  };
}

// Gives a device everything its type implies. parse_device() starts from this and changes only
// what the profile names, so a new field needs a usable value here.
Device make_device(DeviceType type) {
  Device d;
  d.type = type;
  d.guid = device_guid(type);
  // Follows from the type alone; a profile that sets "dev_caps" does not change it.
  d.hardware = type == DeviceType::HAL || type == DeviceType::TNLHAL;
  d.depth_formats = default_depth_formats();
  d.texture_formats = default_texture_formats();
  d.zbuffer_depths = DDBD_16 | DDBD_24 | DDBD_32;
  switch (type) {
    case DeviceType::RGB:
      d.name = "RGB Emulation";
      d.description = "Software rasteriser, RGB colour model";
      d.dev_caps = SOFTWARE_DEVICE_CAPS;
      // A software device fogs on z: no WFOG.
      d.raster_caps = BASE_RASTER_CAPS | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_ZFOG;
      d.render_depths = DDBD_16 | DDBD_24 | DDBD_32;
      break;
    case DeviceType::HAL:
      d.name = "Direct3D HAL";
      d.description = "Emulated 3D card, hardware rasterisation";
      d.dev_caps = HARDWARE_DEVICE_CAPS;
      d.raster_caps = BASE_RASTER_CAPS | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
      // No 24-bit render targets on the card types, unlike the software ones. A profile can change
      // this with "render_depths".
      d.render_depths = DDBD_16 | DDBD_32;
      break;
    case DeviceType::TNLHAL:
      d.name = "Direct3D T&L HAL";
      d.description = "Emulated 3D card, hardware transform and lighting";
      // This bit is the only one in which the caps differ from those of the HAL type.
      d.dev_caps = HARDWARE_DEVICE_CAPS | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
      d.raster_caps = BASE_RASTER_CAPS | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
      d.render_depths = DDBD_16 | DDBD_32;
      break;
    case DeviceType::REF:
      d.name = "Reference Rasterizer";
      d.description = "Reference rasteriser";
      d.dev_caps = SOFTWARE_DEVICE_CAPS;
      // Runs from system memory like the RGB device, but offers w fog as the cards do.
      d.raster_caps = BASE_RASTER_CAPS | D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
      d.render_depths = DDBD_16 | DDBD_24 | DDBD_32;
      break;
    case DeviceType::NULLDEV:
      d.name = "Null device";
      d.description = "Null device: draws nothing";
      // No caps at all, yet the depth and texture lists set above the switch stay, so it still has
      // formats to report.
      d.dev_caps = 0;
      d.raster_caps = 0;
      d.render_depths = DDBD_16 | DDBD_24 | DDBD_32;
      break;
  }
  return d;
}

// The hardware used without a profile, and also the base on which parse_driver() builds every
// driver, later ones included.
Driver make_primary_driver() {
  Driver drv;
  // DirectDraw lists the primary display driver with a null GUID, so the zero guid below is not to
  // be read as an identifier.
  drv.has_guid = false;
  drv.guid = GUID{};
  drv.description = "Primary Display Driver";
  drv.name = "display";
  drv.caps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_CANCLIP;
  drv.caps2 = DDCAPS2_CANRENDERWINDOWED | DDCAPS2_FLIPNOVSYNC;
  // The mode list stays empty while this is set; a "modes" list in the profile clears it.
  drv.modes_from_desktop = true;
  // The transform and lighting device is left out, so a profile has to list "TNLHAL" to get one.
  drv.devices = {make_device(DeviceType::RGB), make_device(DeviceType::HAL), make_device(DeviceType::REF),
                 make_device(DeviceType::NULLDEV)};
  drv.video_memory = 64 * MB;
  // While this is false, depth_memory has no meaning of its own.
  drv.separate_depth_memory = false;
  drv.depth_memory = 0;
  return drv;
}

// Lets the helpers return plain values without an error path. Being noreturn, it can also end a
// function that returns a value. The public functions that parse must catch std::exception.
[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// Takes a JSON integer or a string in C notation; fractions and negative JSON numbers are refused.
// The result keeps 64 bits, so a caller can test the range before it narrows the value.
uint64_t number(const json& v, const char* what) {
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) return v.get<uint64_t>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    char* end = nullptr;
    // Base 0 reads "0x20" as 32, but also "010" as octal 8.
    unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    // The empty string needs its own test: strtoull stops at its end at once, which would
    // otherwise pass as 0.
    if (!s.empty() && end && *end == 0) return n;
  }
  fail(std::string(what) + " is not a non-negative number");
}

// Callers test for the key first. at() throws the JSON library's own exception when it is absent,
// without the wording used here.
std::string text(const json& o, const char* key) {
  const json& v = o.at(key);
  if (!v.is_string()) fail(std::string("\"") + key + "\" is not a string");
  return v.get<std::string>();
}

// Only an absent key gives the fallback; 0, 1 or "true" in its place is an error.
bool flag(const json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  if (!it->is_boolean()) fail(std::string("\"") + key + "\" is not true or false");
  return it->get<bool>();
}

// Turns a list such as [16, 32] into DDBD_16 | DDBD_32. Repeated depths change nothing, and an
// empty list gives 0.
uint32_t depth_flags(const json& list, const char* what) {
  if (!list.is_array()) fail(std::string(what) + " is not a list of bit depths");
  uint32_t out = 0;
  for (const auto& v : list) {
    // Compared in 64 bits, so a huge number cannot be cut down to one of these cases.
    switch (number(v, what)) {
      case 8: out |= DDBD_8; break;
      case 16: out |= DDBD_16; break;
      case 24: out |= DDBD_24; break;
      case 32: out |= DDBD_32; break;
      default: fail(std::string(what) + " holds a depth other than 8, 16, 24 or 32");
    }
  }
  return out;
}

bool parse_guid(const std::string& s, GUID* g) {
  // The %x conversions write an unsigned int each, so the eight byte fields are read here first
  // and narrowed afterwards.
  unsigned d1, d2, d3, b[8];
  if (std::sscanf(s.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                  &b[4], &b[5], &b[6], &b[7]) != 11)
    return false;
  // Reached only after all 11 fields were read, so a refused string leaves *g as it was.
  g->Data1 = d1;
  g->Data2 = static_cast<uint16_t>(d2);
  g->Data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}

std::vector<DepthFormat> parse_depth_formats(const json& list) {
  if (!list.is_array()) fail("\"depth_formats\" is not a list");
  std::vector<DepthFormat> out;
  for (const auto& f : list) {
    if (!f.is_array() || f.size() != 2) fail("a depth format is not [depth bits, stencil bits]");
    DepthFormat d{static_cast<uint32_t>(number(f[0], "depth bits")), static_cast<uint32_t>(number(f[1], "stencil bits"))};
    // [24, 8] adds up to 32 and passes; [32, 8] adds up to 40 and is refused, as is a format
    // without depth bits.
    if (d.depth_bits == 0 || d.depth_bits + d.stencil_bits > 32) fail("a depth format does not fit 32 bits");
    out.push_back(d);
  }
  return out;
}

// Names are matched exactly. X888 has the colour masks of 8888 with an alpha mask of 0, which
// marks the top byte as unused.
TextureFormat named_texture_format(const std::string& name) {
  if (name == "565") return {16, 0, 0xF800, 0x07E0, 0x001F};
  if (name == "555") return {16, 0, 0x7C00, 0x03E0, 0x001F};
  if (name == "1555") return {16, 0x8000, 0x7C00, 0x03E0, 0x001F};
  if (name == "4444") return {16, 0xF000, 0x0F00, 0x00F0, 0x000F};
  if (name == "8888") return {32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
  if (name == "X888") return {32, 0, 0x00FF0000, 0x0000FF00, 0x000000FF};
  // Three bits of red, three of green, two of blue. It is not among the default formats, so a
  // profile has to ask for it.
  if (name == "332") return {8, 0, 0xE0, 0x1C, 0x03};
  fail("unknown texture format \"" + name + "\"");
}

// Keeps the order of the list. An entry is a known name or an object with its own masks: {"bits":
// 16, "r": "0xF800", "g": "0x07E0", "b": "0x001F"} gives the same as "565".
std::vector<TextureFormat> parse_texture_formats(const json& list) {
  if (!list.is_array()) fail("\"texture_formats\" is not a list");
  std::vector<TextureFormat> out;
  for (const auto& f : list) {
    if (f.is_string()) {
      out.push_back(named_texture_format(f.get<std::string>()));
    } else if (f.is_object()) {
      TextureFormat t{};
      // The fallback is a JSON null, which number() refuses, so "bits" is required. The masks fall
      // back to 0, meaning the channel is absent.
      t.bits = static_cast<uint32_t>(number(f.value("bits", json()), "texture \"bits\""));
      t.a_mask = static_cast<uint32_t>(number(f.value("a", json(0)), "texture \"a\""));
      t.r_mask = static_cast<uint32_t>(number(f.value("r", json(0)), "texture \"r\""));
      t.g_mask = static_cast<uint32_t>(number(f.value("g", json(0)), "texture \"g\""));
      t.b_mask = static_cast<uint32_t>(number(f.value("b", json(0)), "texture \"b\""));
      out.push_back(t);
    } else {
      fail("a texture format is neither a name nor an object");
    }
  }
  return out;
}

DeviceType device_type(const std::string& s) {
  if (s == "RGB") return DeviceType::RGB;
  if (s == "HAL") return DeviceType::HAL;
  if (s == "TNLHAL") return DeviceType::TNLHAL;
  if (s == "REF") return DeviceType::REF;
  // The profile says "NULL"; the enumerator is spelled differently because NULL is a macro.
  if (s == "NULL") return DeviceType::NULLDEV;
  fail("unknown device type \"" + s + "\" (RGB, HAL, TNLHAL, REF or NULL)");
}

// Layers three sources, later ones winning: the defaults of the type, the format lists of the
// driver, the device's own keys. The pointers are null when the driver gives no list, which
// differs from an empty list, since that one replaces the defaults.
Device parse_device(json o, const std::vector<DepthFormat>* driver_depth,
                    const std::vector<TextureFormat>* driver_tex) {
  // A bare "HAL" is short for {"type": "HAL"}. The parameter is a copy because of this rewrite.
  if (o.is_string()) o = json{{"type", o}};
  if (!o.is_object() || !o.contains("type") || !o["type"].is_string()) fail("a device has no \"type\"");
  Device d = make_device(device_type(o["type"].get<std::string>()));
  if (driver_depth) d.depth_formats = *driver_depth;
  if (driver_tex) d.texture_formats = *driver_tex;
  if (o.contains("name")) d.name = text(o, "name");
  if (o.contains("description")) d.description = text(o, "description");
  if (o.contains("guid") && !parse_guid(text(o, "guid"), &d.guid)) fail("a device's \"guid\" is malformed");
  if (o.contains("render_depths")) d.render_depths = depth_flags(o["render_depths"], "\"render_depths\"");
  // Without the key the type decides, so an RGB device stays without w fog and a HAL device keeps
  // it.
  if (o.contains("wfog")) {
    if (flag(o, "wfog", false)) d.raster_caps |= D3DPRASTERCAPS_WFOG;
    else d.raster_caps &= ~D3DPRASTERCAPS_WFOG;
  }
  if (o.contains("dev_caps")) d.dev_caps = static_cast<uint32_t>(number(o["dev_caps"], "\"dev_caps\""));
  // Replaces the whole mask, and comes after "wfog", so a profile with both keys gets exactly this
  // number.
  if (o.contains("raster_caps")) d.raster_caps = static_cast<uint32_t>(number(o["raster_caps"], "\"raster_caps\""));
  if (o.contains("depth_formats")) d.depth_formats = parse_depth_formats(o["depth_formats"]);
  if (o.contains("texture_formats")) d.texture_formats = parse_texture_formats(o["texture_formats"]);
  return d;
}

// Keys that are absent keep the values of the primary driver: 64 MB of video memory and the four
// default devices, for example.
Driver parse_driver(const json& o, bool first) {
  if (!o.is_object()) fail("a driver is not an object");
  Driver drv = make_primary_driver();
  drv.has_guid = !first;
  // The first driver may go without a GUID, as the primary one; giving it one makes has_guid true
  // for it too.
  if (o.contains("guid")) {
    if (!parse_guid(text(o, "guid"), &drv.guid)) fail("a driver's \"guid\" is malformed");
    drv.has_guid = true;
  } else if (!first) {
    fail("a driver after the first has no \"guid\"");
  }
  if (o.contains("description")) drv.description = text(o, "description");
  if (o.contains("name")) drv.name = text(o, "name");
  // Built afresh from two flags that both default to true, so a profile with neither ends up with
  // the default caps2.
  drv.caps2 = 0;
  if (flag(o, "can_render_windowed", true)) drv.caps2 |= DDCAPS2_CANRENDERWINDOWED;
  if (flag(o, "flip_novsync", true)) drv.caps2 |= DDCAPS2_FLIPNOVSYNC;
  if (o.contains("modes")) {
    const json& m = o["modes"];
    if (!m.is_array()) fail("\"modes\" is not a list");
    // Cleared even for an empty list, which leaves the driver with no modes rather than the
    // desktop's.
    drv.modes_from_desktop = false;
    for (const auto& e : m) {
      if (!e.is_array() || e.size() != 3) fail("a mode is not [width, height, bpp]");
      // Held in 64 bits until the range is tested: 4294967936 would narrow to 640 and pass for a
      // real width.
      const uint64_t w = number(e[0], "mode width"), h = number(e[1], "mode height"),
                     bpp = number(e[2], "mode bpp");
      if (w < 1 || h < 1 || w > machine::MAX_SCREEN_SIDE || h > machine::MAX_SCREEN_SIDE)
        fail("a mode's width or height is not from 1 to " + std::to_string(machine::MAX_SCREEN_SIDE));
      if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) fail("a mode's bpp is not 8, 16, 24 or 32");
      drv.modes.push_back({static_cast<uint32_t>(w), static_cast<uint32_t>(h), static_cast<uint32_t>(bpp)});
    }
  }
  // Read before the devices, since parse_device() takes these lists as its starting point and a
  // device may still override them.
  std::vector<DepthFormat> depth;
  std::vector<TextureFormat> tex;
  bool has_depth = o.contains("depth_formats"), has_tex = o.contains("texture_formats");
  if (has_depth) depth = parse_depth_formats(o["depth_formats"]);
  if (has_tex) tex = parse_texture_formats(o["texture_formats"]);
  if (o.contains("devices")) {
    const json& list = o["devices"];
    if (!list.is_array()) fail("\"devices\" is not a list");
    // A "devices" list replaces the default devices instead of adding to them.
    drv.devices.clear();
    for (const auto& d : list) drv.devices.push_back(parse_device(d, has_depth ? &depth : nullptr, has_tex ? &tex : nullptr));
  } else {
    // Without a "devices" list, the driver's formats go straight to the default devices.
    for (auto& d : drv.devices) {
      if (has_depth) d.depth_formats = depth;
      if (has_tex) d.texture_formats = tex;
    }
  }
  // In bytes, like the default: 33554432 is half of 64 * MB.
  if (o.contains("video_memory")) drv.video_memory = number(o["video_memory"], "\"video_memory\"");
  if (o.contains("depth_memory")) {
    // The key alone makes depth memory separate, even with the value 0.
    drv.separate_depth_memory = true;
    drv.depth_memory = number(o["depth_memory"], "\"depth_memory\"");
  }
  return drv;
}

// From a profile's "drivers" and "surface_loss" sections, either of them null when absent.
Machine parse(const json* drivers, const json* surface_loss) {
  // An absent section keeps its default part of this machine.
  Machine m = default_machine();
  if (drivers) {
    const json& list = *drivers;
    if (!list.is_array()) fail("\"drivers\" is not a list");
    // An empty "drivers" list is accepted and gives a machine without drivers.
    m.drivers.clear();
    // The position in the list makes the first entry the primary driver.
    for (size_t i = 0; i < list.size(); ++i) m.drivers.push_back(parse_driver(list[i], i == 0));
  }
  if (surface_loss) {
    const json& list = *surface_loss;
    if (!list.is_array()) fail("\"surface_loss\" is not a list of frame numbers");
    // Frame numbers stay in the order given, neither sorted nor stripped of duplicates.
    for (const auto& f : list) m.surface_loss.push_back(static_cast<unsigned>(number(f, "a surface-loss frame")));
  }
  return m;
}

}  // namespace

GUID device_guid(DeviceType type) {
  switch (type) {
    case DeviceType::RGB: return IID_IDirect3DRGBDevice;
    case DeviceType::HAL: return IID_IDirect3DHALDevice;
    case DeviceType::TNLHAL: return IID_IDirect3DTnLHalDevice;
    case DeviceType::REF: return IID_IDirect3DRefDevice;
    case DeviceType::NULLDEV: return IID_IDirect3DNullDevice;
  }
  return GUID{};
}

// Lists every 16-bit mode before the first 32-bit one. A 1280 x 1024 desktop fits seven of the
// sizes and so gets 14 modes.
std::vector<Mode> modes_up_to(uint32_t width, uint32_t height) {
  static const uint32_t sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                                      {1280, 720},  {1280, 960},  {1280, 1024}, {1600, 900},
                                      {1600, 1200}, {1920, 1080}, {1920, 1200}, {2560, 1440},
                                      {3840, 2160}};
  std::vector<Mode> out;
  for (uint32_t bpp : {16u, 32u})
    for (const auto& s : sizes)
      if (s[0] <= width && s[1] <= height) out.push_back({s[0], s[1], bpp});
  if (out.empty()) {  // a desktop smaller than 640 x 480 still offers its own size
    out.push_back({width, height, 16});
    out.push_back({width, height, 32});
  }
  return out;
}

Machine default_machine() {
  Machine m;
  m.drivers.push_back(make_primary_driver());
  return m;
}

// Does not touch *out on failure, because parse() has to return before the assignment starts.
// error may be null.
bool parse_machine(const std::string& json_text, Machine* out, std::string* error) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next line
  // tests.
  json j = json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    if (error) *error = "machine profile is not a JSON object";
    return false;
  }
  // Also catches what the JSON library throws, so its messages get the same prefix.
  try {
    *out = parse(machine::section_of(j, "drivers"), machine::section_of(j, "surface_loss"));
  } catch (const std::exception& e) {
    if (error) *error = std::string("machine profile: ") + e.what();
    return false;
  }
  return true;
}

const Machine& machine() {
  static Machine cached = default_machine();
  // Generation 0 goes with the default hardware above, which stands until the number moves.
  static unsigned cached_generation = 0;
  // Has to come before the comparison below, so that a first load is already reflected in the
  // generation number.
  const json* drivers = machine::section("drivers");  // the first call loads the profile
  if (cached_generation != machine::generation()) {
    // Recorded before parsing, so a bad profile is reported once and not at every call.
    cached_generation = machine::generation();
    try {
      cached = parse(drivers, machine::section("surface_loss"));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tablefog: machine profile: %s; using the default hardware\n", e.what());
      cached = default_machine();
    }
  }
  // The caller gets a reference to the cached object. A later call after a profile change assigns
  // over it, so pointers into its lists should not be kept.
  return cached;
}

}  // namespace machine::hardware
