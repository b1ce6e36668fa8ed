#include "crypto/pc1.h"
