// The sample product's second program: prints where it runs from.
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("hello-config %s\n", argc > 0 ? argv[0] : "");
  return 0;
}
