#include "platform/rtl/CustomVariant.h"
