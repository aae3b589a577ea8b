/*
 * Runs the simulator and returns SimMain's result as the exit status.
 */
#include "sim/sim_main.h"

int main(int argc, char** argv) { return vantor::sim::SimMain(argc, argv); }
