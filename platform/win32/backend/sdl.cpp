/*
 * Fills a table named sdl whose init reports failure and whose other entries are null.
 */
#include "platform/win32/backend/backend.h"
namespace w32 {
namespace {
bool init() { return false; }
}
const Backend sdl_backend = {"sdl", init, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr};
}
