// The machine profile's JSON, for the modules of this folder that read its sections. Nothing
// outside platform/machine includes this: the layers ask system.h, hardware.h and fault.h.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace machine {

// The top-level section `name` of the current profile, or null when the profile has none.
// The first call loads TABLEFOG_MACHINE (machine.h).
const nlohmann::json* section(const char* name);

// The top-level section `name` of a profile document, or null.
const nlohmann::json* section_of(const nlohmann::json& profile, const char* name);

// Whether a profile's "desktop", "os", "registry" and "msgbox" sections are well formed;
// false with the field at fault.
bool check_system_profile(const nlohmann::json& profile, std::string* error);

}  // namespace machine

namespace machine::fault {

// Whether a profile's "faults" section is well formed; false with the field at fault.
bool check_profile(const nlohmann::json& profile, std::string* error);

// Arms the rules of a profile's "faults" section (called by machine.cpp).
void load_from_profile(const nlohmann::json& profile);

}  // namespace machine::fault
