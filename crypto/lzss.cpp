#include "crypto/lzss.h"
