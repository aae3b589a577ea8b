// The entry of a DOS program built on the real-mode platform: the start-up
// calls it with the command tail of the PSP split into argc/argv (argv[0] is
// "VANTOR"). Returning ends the program with status 0.
#ifndef VANTOR_PLATFORM_DOS_DOS_PLATFORM_H
#define VANTOR_PLATFORM_DOS_DOS_PLATFORM_H

void DosProgramMain(int argc, char** argv);

#endif  // VANTOR_PLATFORM_DOS_DOS_PLATFORM_H
