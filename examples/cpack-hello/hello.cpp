// The sample product's main program: greets and exits.
#include <cstdio>

int main() {
  std::puts("Hello from a setup made with cpack -G External.");
  return 0;
}
