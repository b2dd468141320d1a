// The program's entry point; the program itself is RunProgram (app/startup.h). Where the archive
// libraries' memory cannot be counted, the drop's memory budget is a limit on the whole process,
// set here so that only the program itself (not a test that runs parts of it) is held to it.
#include "app/startup.h"
#include "content/archive_memory.h"

int main(int argc, char** argv) {
  amassor::ArchiveMemory::LimitTheProcessWhereUncounted();
  return amassor::RunProgram(argc, argv);
}
