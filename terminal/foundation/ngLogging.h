#pragma once
// Log levels of the information-service client.
#include "terminal/foundation/wdLogging.h"

extern TVornaLogLevel LOG_LEVEL_TASK;
extern TVornaLogLevel LOG_LEVEL_RESOURCE_INFO;
extern TVornaLogLevel LOG_LEVEL_QUERY;
extern TVornaLogLevel LOG_LEVEL_QUERY_INFO;
extern TVornaLogLevel LOG_LEVEL_AVK_QUERY;
extern TVornaLogLevel LOG_LEVEL_CACHE;
extern TVornaLogLevel LOG_LEVEL_CACHE_INFO;
extern TVornaLogLevel LOG_LEVEL_DATA_VER_CHANGE;
extern TVornaLogLevel LOG_LEVEL_DATA_CLEAR;
extern TVornaLogLevel LOG_LEVEL_AUTHORIZE;
extern TVornaLogLevel LOG_LEVEL_DATA_MANAGER;
extern TVornaLogLevel LOG_LEVEL_ZLK_STATUS_CHANGED;
extern TVornaLogLevel LOG_LEVEL_ZLK_QUERY;
extern TVornaLogLevel LOG_LEVEL_KORD_CONFLICT;
extern TVornaLogLevel LOG_LEVEL_DEBUG;

// Start-up of the unit: sets its own fifteen levels and moves INFO to 7, OBJ_CREATE and DIALOG to 5.
void InitializeNgLogging();
