#include "crypto/blowfish.h"
