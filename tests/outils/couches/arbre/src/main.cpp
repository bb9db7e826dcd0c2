#include <vector>

#include "haut/haut.h"
#include "mls/absent.h"
