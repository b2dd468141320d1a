// The program's entry: runs start-up and the chosen run, and turns the way the program ended
// into the console's last state and the exit code.
#include "run/startup.h"

int main(int argc, char** argv) { return amassor::RunProgram(argc, argv); }
