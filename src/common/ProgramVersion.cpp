/*
 * Returns the version text the build sets; without it, building stops.
 */
#include "common/ProgramVersion.h"

#ifndef WM_PROGRAM_VERSION
#error "WM_PROGRAM_VERSION is set by the build from the project's version"
#endif

namespace wm {

const char* ProgramVersion() {
  return WM_PROGRAM_VERSION;
}

}  // namespace wm
