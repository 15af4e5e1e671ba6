// Compiled as a source of one subsystem, with its include path: the header
// PROBE_HEADER names either builds there or must not.
#include PROBE_HEADER

int layeringProbe() { return 0; }
