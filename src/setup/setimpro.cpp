// Setup creation from the filter's profile.
#include "filter/entries.h"

// Profiles are not read yet: no setup record can be made.
extern "C" ZelHandle xCreateSetup(ZelWord, const char*, const char*, ZelWord) { return 0; }
