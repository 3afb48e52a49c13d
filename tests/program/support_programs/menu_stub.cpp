// Stands in for the console's menu program (or any program started in place
// of the engine): appends the name it was started under and its working
// directory to "menu.log" there, and exits with status 3.
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  char folder[4096];
  if (getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
  if (FILE* log = std::fopen("menu.log", "a")) {
    std::fprintf(log, "%s %s\n", argc > 0 ? argv[0] : "", folder);
    std::fclose(log);
  }
  return 3;
}
