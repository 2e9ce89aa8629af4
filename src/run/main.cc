#include <new>

#include "ending/run_end.h"
#include "run/run_korva.h"

int main(int argc, char** argv) {
  // The new-handler ends the run before operator new can throw; this is for
  // a bad_alloc that comes from anywhere else.
  try {
    RunKorva(argc, argv);
  } catch (const std::bad_alloc&) {
    HeapOverflow();
  }
}
