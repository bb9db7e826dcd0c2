#pragma once
#include "outil/outil.h"
