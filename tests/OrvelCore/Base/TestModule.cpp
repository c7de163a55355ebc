// A module for the loader's tests.
#include "OrvelCore/Base/LoadableModule.h"

TAVRA_MODULE_EXPORT int tavra_test_module_answer() { return 42; }

int hiddenFromTheLoader() { return 7; }
