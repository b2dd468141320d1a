// The program's entry point; the program itself is RunProgram (run/startup.h).
#include "run/startup.h"

int main(int argc, char** argv) { return amassor::RunProgram(argc, argv); }
