// vantor-timeline: draws a wire log as a sequence diagram in one SVG file.
#include "record/timeline_main.h"

int main(int argc, char** argv) { return vantor::record::TimelineMain(argc, argv); }
