#include "platform/rtl/Process.h"
