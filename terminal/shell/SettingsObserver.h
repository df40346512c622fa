#pragma once
// The notification of changed settings that child windows and the logon dialog take: the foundation's
// ISettingsObserver.
#include "terminal/foundation/wdSettings.h"
