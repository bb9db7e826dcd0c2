#include "bas.h"
// The one include that climbs back.
#include "haut/haut.h"
// The room's inner header, found in its inner folder.
#include "bas/prive.h"
