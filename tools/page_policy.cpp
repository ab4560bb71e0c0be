// Writes the pages' content security policy, as the program defines it, to a
// file at build time, so that tests serving the page outside the program
// (the Chromium flows) use the very same policy rather than a copy.
//
//   page_policy <output.txt>
#include <cstdio>
#include <fstream>

#include "shell/asset_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page_policy <output.txt>\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << kavelo::configured_csp();
  out.close();
  if (!out) {
    std::fprintf(stderr, "page_policy: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
