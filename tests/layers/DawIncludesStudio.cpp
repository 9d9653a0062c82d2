// Must not compile: the two engines meet only through the shared audio layer.
#include "studio/StudioEngine.h"
