#pragma once
// The notification of changed settings that child windows and the logon dialog take.
#include "platform/rtl/Interfaces.h"

class ISettingsObserver : public virtual IInterface {
public:
  virtual void SettingsChanged() = 0;
};
