#pragma once
// The basic page's blocks under their earlier name.
#include "BasicBlocks.h"
