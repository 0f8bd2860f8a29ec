// The fault hook for code above the layers: an operation of the program's own (the text
// tool's allocations, "TextAlloc") fails by the machine's rules as the layer's own calls do,
// so its failure paths can be tested without the program reaching into the machine.
#pragma once

#include <cstdint>

namespace win32::faults {

// 0 to go on, else the result the operation must fail with. name is what the call site
// knows (the calling function), for a rule's name filter; op must be listed among the
// machine's operations.
int32_t check(const char* op, const char* name);

}  // namespace win32::faults
