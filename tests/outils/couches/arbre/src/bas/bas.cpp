#include "bas.h"
// The one include that climbs back.
#include "haut/haut.h"
