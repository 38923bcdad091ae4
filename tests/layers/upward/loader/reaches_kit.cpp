// The loader reaching for the engine's kit, which sits beside it: refused.
#include "kit/setup_engine.h"
