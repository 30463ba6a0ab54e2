// Main.cpp - rdr: inspect, disassemble, assemble and render the saver's render files.
#include "tools/Cli.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return rdr::RunRdr(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
}
