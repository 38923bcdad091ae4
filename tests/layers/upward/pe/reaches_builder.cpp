// The executable editing reaching for the package writer above it: refused.
#include "builder/package_writer.h"
