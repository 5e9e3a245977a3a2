// Where the engine's failures go in this program, which is built without
// exceptions: vsk::FailWithoutExceptions hands each to the run in progress,
// which undoes what it must, reports, and ends the process.
#pragma once

#include <vsk/exceptions.hpp>
#include <vsk/exit_codes.hpp>

namespace vsk::installer {

class FailureHandler {
 public:
  [[noreturn]] virtual void Fail(const vsk::Exception& failure) = 0;

 protected:
  ~FailureHandler() = default;
};

}  // namespace vsk::installer
