#include "platform/io_error.h"
