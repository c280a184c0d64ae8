/*
 * Hands the arguments after the program name and the standard streams to DatabaseToolMain.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/database_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return merlan::DatabaseToolMain(arguments, std::cout, std::cerr);
}
