// Fault injection: "make the Nth call of operation X fail with result R".
//
// Every operation of our platform layers that can fail starts with
//   if (int32_t r = machine::fault::check("CreateSurface", {caps}); r != 0) return r;
// (handle-returning calls return their failure value instead of r). Rules come from the
// machine profile's "faults" array or from machine::fault::arm() in tests:
//   {"op": "CreateSurface", "nth": 1, "times": 1, "result": "0x8876017C", "caps": "0x20000"}
// nth counts only the calls that match the rule's filters (1 = the first matching call);
// times is how many matching calls fail from there (-1 = every one after). With no rule armed
// and counting off, check() is one branch and never allocates, so it stays in every build.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace machine::fault {

struct CallInfo {
  uint32_t caps = 0;          // surface caps, menu role, ... as the call site knows them
  const char* name = nullptr; // file name, resource name, ...
};

constexpr int MAX_RULES = 32;
constexpr int MAX_OPS = 128;

struct Rule {
  const char* op = nullptr;   // operation name; copied on arm()
  unsigned nth = 1;           // the Nth matching call fails first
  int times = 1;              // how many matching calls fail; -1 for all that follow
  int32_t result = 0;         // what the call returns
  uint32_t caps = 0;          // filter: all these caps bits set (0 = any)
  const char* name = nullptr; // filter: CallInfo::name contains this (null = any); copied
};

// Returns 0 to go on, or the result the call must return.
int32_t check(const char* op, const CallInfo& info = {});

// Tests: arm one rule (returns false when MAX_RULES are armed), or remove all rules.
bool arm(const Rule& rule);
void disarm_all();

// Counting of calls per operation, for sweeps; counts what check() sees.
void set_counting(bool on);
unsigned calls(const char* op);
void reset_counts();
// Every operation counted since the last reset, in the order first seen.
std::vector<std::pair<std::string, unsigned>> counts();

// The names every call site passes to check(), sorted. A new call site adds its name here, so
// that sweeps know it exists even when nothing reaches it.
extern const char* const OPERATIONS[];
extern const int OPERATION_COUNT;

}  // namespace machine::fault
