/*
 * Passes the arguments after the program name to the service's Main and returns its result as the
 * exit status.
 */
#include <string>
#include <vector>

#include "service/commands.h"

int main(int argc, char** argv) {
  return velmora::service::Main(std::vector<std::string>(argv + 1, argv + argc));
}
