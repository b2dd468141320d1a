// The program's entry point; the program itself is RunProgram (app/startup.h).
#include "app/startup.h"

int main(int argc, char** argv) { return amassor::RunProgram(argc, argv); }
