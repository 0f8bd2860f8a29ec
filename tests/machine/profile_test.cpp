// Machine profiles: a field of the wrong type refuses the whole profile with a message that
// names the field, and nothing of the refused profile takes effect.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/fault.h"
#include "platform/machine/hardware.h"
#include "platform/machine/machine.h"
#include "platform/machine/system.h"

namespace {

class Profile : public ::testing::Test {
 protected:
  void SetUp() override { machine::reset(); }
  void TearDown() override { machine::reset(); }
};

TEST_F(Profile, FieldOfTheWrongTypeIsNamed) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"faults": [{"op": "CreateSurface", "name": 5}]})",
       R"("faults" entry 1: "name" is not a string)"},
      {R"({"faults": [{"op": "Flip"}, {"op": "Blt", "nth": "two"}]})",
       R"("faults" entry 2: "nth" is not a 32-bit whole number)"},
      {R"({"faults": [{"op": "Flip", "result": 1.5}]})",
       R"("faults" entry 1: "result" is not a 32-bit whole number)"},
      {R"({"faults": [{"op": "Flip", "caps": "0x100000000"}]})",
       R"("faults" entry 1: "caps" is not a 32-bit whole number)"},
      {R"({"faults": [{"nth": 1}]})", R"("faults" entry 1 has no "op" text)"},
      {R"({"faults": [7]})", R"("faults" entry 1 is not an object)"},
      {R"({"faults": {"op": "Flip"}})", R"("faults" is not a list)"},
      {R"({"desktop": [1024, 768]})", R"("desktop" is not an object)"},
      {R"({"desktop": {"width": "wide"}})", R"("desktop": "width" is not a whole number)"},
      // A desktop no screen has: every window and full-screen buffer is sized from it.
      {R"({"desktop": {"width": -1024, "height": 768}})",
       R"("desktop": "width" is not a whole number from 1 to 8192)"},
      {R"({"desktop": {"width": 1024, "height": 100000}})",
       R"("desktop": "height" is not a whole number from 1 to 8192)"},
      {R"({"desktop": {"width": 8193, "height": 768}})",
       R"("desktop": "width" is not a whole number from 1 to 8192)"},
      {R"({"desktop": {"width": 0}})", R"("desktop": "width" is not a whole number from 1)"},
      {R"({"desktop": {"bpp": 0}})", R"("desktop": "bpp" is not a whole number from 1 to 32)"},
      {R"({"os": {"csd": 3}})", R"("os": "csd" is not a string)"},
      {R"({"os": {"major": -4}})", R"("os": "major" is not a whole number)"},
      {R"({"os": {"performance_frequency": "fast"}})",
       R"("os": "performance_frequency" is not a whole number)"},
      {R"({"registry": {"HKEY_LOCAL_MACHINE\\X": 5}})",
       R"("registry" key "HKEY_LOCAL_MACHINE\X" is not an object)"},
      {R"({"registry": {"K": {"V": [1]}}})",
       R"("registry" key "K": "V" is neither a 32-bit number nor a string)"},
      {R"({"msgbox": "ok"})", R"("msgbox" is not a list)"},
      {R"({"msgbox": ["ok", "yes"]})", R"("msgbox" answer 2 is not "ok", "cancel" or a number)"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(machine::load_profile_text(c.json, &error)) << c.json;
    EXPECT_EQ(error.rfind(std::string("machine profile: ") + c.error, 0), 0u)
        << c.json << "\n  got: " << error;
  }
}

// The hardware sections are read when the hardware is first asked for, and a malformed one
// gives the default hardware; a text field of another type is named like any other fault.
TEST_F(Profile, HardwareFieldOfTheWrongTypeIsNamed) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"drivers": [{"name": 5}]})", R"("name" is not a string)"},
      {R"({"drivers": [{}, {"guid": 7}]})", R"("guid" is not a string)"},
      {R"({"drivers": [{"devices": [{"type": "HAL", "description": false}]}]})",
       R"("description" is not a string)"},
      {R"({"drivers": [{"description": ["a"]}]})", R"("description" is not a string)"},
      {R"({"drivers": [{"modes": [[640, 480, 16], [100000, 100000, 32]]}]})",
       "a mode's width or height is not from 1 to 8192"},
      {R"({"drivers": [{"modes": [[640, 8193, 16]]}]})", "a mode's width or height is not from 1 to 8192"},
      {R"({"drivers": [{"modes": [[0, 480, 16]]}]})", "a mode's width or height is not from 1 to 8192"},
      {R"({"drivers": [{"modes": [[640, 480, 0]]}]})", "a mode's bpp is not 8, 16, 24 or 32"},
  };
  for (const Case& c : cases) {
    machine::hardware::Machine m;
    std::string error;
    EXPECT_FALSE(machine::hardware::parse_machine(c.json, &m, &error)) << c.json;
    EXPECT_EQ(error, std::string("machine profile: ") + c.error) << c.json;
  }
}

// A refused profile changes nothing: the machine and the armed faults stay as they were.
TEST_F(Profile, RefusedProfileTakesNoEffect) {
  ASSERT_TRUE(machine::load_profile_text(R"({"desktop": {"width": 800, "height": 600}})", nullptr));
  std::string error;
  ASSERT_FALSE(machine::load_profile_text(
      R"({"desktop": {"width": 640, "height": 480}, "faults": [{"op": "Flip"}, {"op": "Blt", "name": 1}]})",
      &error));
  EXPECT_EQ(machine::desktop().width, 800);
  EXPECT_EQ(machine::fault::check("Flip"), 0) << "a rule of the refused profile was armed";
}

TEST_F(Profile, LimitsAreInclusive) {
  std::string error;
  ASSERT_TRUE(machine::load_profile_text(R"({"desktop": {"width": 8192, "height": 1, "bpp": 32}})", &error))
      << error;
  EXPECT_EQ(machine::desktop().width, 8192);
  machine::hardware::Machine m;
  ASSERT_TRUE(machine::hardware::parse_machine(R"({"drivers": [{"modes": [[8192, 1, 8]]}]})", &m, &error)) << error;
  EXPECT_EQ(m.drivers[0].modes[0].width, 8192u);
}

// Numbers as JSON numbers or as C-notation strings, negative ones as two's complement.
TEST_F(Profile, WellFormedFaultsAreArmed) {
  std::string error;
  ASSERT_TRUE(machine::load_profile_text(
      R"({"faults": [{"op": "X", "nth": "2", "times": -1, "result": "0x8876017C",
                      "caps": "0x20000", "name": "depth"}]})",
      &error))
      << error;
  const machine::fault::CallInfo depth{0x20000, "the depth buffer"}, other{0x200, "the depth buffer"};
  EXPECT_EQ(machine::fault::check("X", depth), 0);  // the first matching call goes through
  EXPECT_EQ(machine::fault::check("X", other), 0);  // does not match: caps
  EXPECT_EQ(machine::fault::check("X", depth), static_cast<int32_t>(0x8876017C));
  EXPECT_EQ(machine::fault::check("X", depth), static_cast<int32_t>(0x8876017C));  // times -1: all after
}

}  // namespace
