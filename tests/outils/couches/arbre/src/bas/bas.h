#pragma once
#include "detail/detail.h"
#include "outil/outil.h"
