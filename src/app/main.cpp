#include "app/entry.h"

int main(int argc, char** argv) {
    return korvanel::app::runProgram(argc, argv);
}
