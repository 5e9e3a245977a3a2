// The sample product's second program: prints where it runs from and the
// version of the core library it uses.
#include <cstdio>

#include "hello_core.hpp"

int main(int argc, char** argv) {
  std::printf("hello-config %s (core %s)\n", argc > 0 ? argv[0] : "", hello::Version());
  return 0;
}
