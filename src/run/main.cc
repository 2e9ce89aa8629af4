#include "run/run_korva.h"

int main(int argc, char** argv) { RunKorva(argc, argv); }
