#include "cmd/root.h"

int main(int argc, char** argv) {
  velmora::cmd::Execute(argc, argv);
  return 0;
}
