/*
 * Passes the command-line arguments to cmd::Execute and exits with its result.
 */
#include "cmd/root.h"

int main(int argc, char** argv) { return velmora::cmd::Execute(argc, argv); }
