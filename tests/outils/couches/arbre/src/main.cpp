#include <vector>

#include "haut/haut.h"
#include "mls/absent.h"
// Another room's inner header, by a path that reaches it.
#include "bas/interne/bas/prive.h"
