#include <cstdio>

int main() {
  std::puts("Kestrune");
  return 0;
}
