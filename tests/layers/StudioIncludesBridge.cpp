// Must not compile: the studio engine sits below the bridge and may not see its headers.
#include "bridge/AppFolders.h"
