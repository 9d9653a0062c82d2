// Must compile: the studio engine uses the shared audio layer (the control case of this folder).
#include "audio/AudioDeviceHost.h"
