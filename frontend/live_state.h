// The live state's fields, reader and writer are in state/live_state.h, below both raykite
// and the front ends; include that. This header stays for code written against the old
// place.
#pragma once

#include "state/live_state.h"
