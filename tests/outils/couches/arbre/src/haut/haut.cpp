#include "haut/haut.h"

#include "bas/bas.h"
