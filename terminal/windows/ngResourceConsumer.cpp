/*
 * Holds the windows' shared sources pointer without owning it.
 */
#include "terminal/windows/ngResourceConsumer.h"

namespace {
IDisplaySources* gSources = nullptr;
}

IDisplaySources* DisplaySources() { return gSources; }

void SetDisplaySources(IDisplaySources* Sources) { gSources = Sources; }
