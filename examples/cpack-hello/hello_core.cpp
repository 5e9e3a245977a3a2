#include "hello_core.hpp"

namespace hello {

const char* Greeting() {
  return "Hello from a setup made with cpack -G External.";
}

const char* Version() {
  return HELLO_VERSION;
}

}  // namespace hello
