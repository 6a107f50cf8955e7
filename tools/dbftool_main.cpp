// dbftool: command-line checks on the engine's files.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::fprintf(stderr, "usage: dbftool <command> ...\n");
    return 2;
  }
  return 0;
}
