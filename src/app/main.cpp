// The executable's entry: start-up lives in app/startup.
#include <cstdio>

int main() {
  std::fputs("[kavelo] the desktop shell is not built yet\n", stderr);
  return 1;
}
