#include "crypto/crc32.h"
