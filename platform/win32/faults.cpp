/*
 * Forwards to the machine's fault check and returns its answer unchanged.
 */
#include "platform/win32/faults.h"

#include "platform/machine/fault.h"

namespace win32::faults {

int32_t check(const char* op, const char* name) { return machine::fault::check(op, {0, name}); }

}  // namespace win32::faults
