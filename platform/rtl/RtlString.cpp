#include "platform/rtl/RtlString.h"
