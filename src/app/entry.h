#pragma once

namespace korvanel::app {

// The whole program: decides between messenger and instance and returns the exit code.
int runProgram(int argc, char** argv);

}  // namespace korvanel::app
