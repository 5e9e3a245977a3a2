// Where Setup.exe's failures end. It is built without exceptions (see the
// top-level CMakeLists.txt): every failure, the engine's, the C++ library's
// and want of memory (routed here by cmake/vsk_small_runtime.cpp, which it
// shares with the small installers), ends in EndWithFailure, which lets go
// of the run's files in unwind order and shows the report.
#include "main_flow.hpp"
#include "platform_win32.hpp"
#include "vsk/exceptions.hpp"

namespace vsk {
void FailWithoutExceptions(const Exception& failure) {
  launcher::EndWithFailure(launcher::ReportOf(failure));
}
}  // namespace vsk
