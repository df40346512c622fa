#pragma once
// IBaseConnectionFrame: what the connection profile dialog needs of the frame that edits one profile.
#include <string>

#include "platform/rtl/Interfaces.h"

class TNGConnection;

class IBaseConnectionFrame {
public:
  virtual ~IBaseConnectionFrame() = default;
  virtual std::string GetProfileName() = 0;
  // Writes the name edit only when its text differs.
  virtual void SetProfileName(const std::string& Name) = 0;
  virtual void Load(TNGConnection* Connection) = 0;
  virtual void Save(TNGConnection* Connection) = 0;
};
