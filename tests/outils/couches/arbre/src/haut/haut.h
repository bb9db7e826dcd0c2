#pragma once
#include "bas/bas.h"
#include "../outil/outil.h"
