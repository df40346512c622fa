#pragma once
// The registry as files. HKEY_LOCAL_MACHINE reads a read-only machine.ini of the administrator; HKEY_CURRENT_USER
// is a per-user file that writes replace atomically. Both hold one section per key path (the path below
// "Software\VORNA\", so "[Timings]" and "[Quellbar]"; other paths as given) and .reg-style typed values:
//   "Name"="text"   (\\ and \" escaped)
//   "Name"=dword:0000000a   (hexadecimal)
#include <cstdint>
#include <map>
#include <string>

#include "platform/rtl/Exception.h"

using HKEY = uintptr_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;

class ERegistryException : public Exception {
public:
  using Exception::Exception;
};

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// Files: machine.ini is "<first of $XDG_CONFIG_DIRS, else /etc/xdg>/VORNA/<program>/machine.ini"; the
// user file "$XDG_CONFIG_HOME/VORNA/<program>/registry.ini". The settings set the program at start-up.
void SetRegistryProgram(const std::string& Program);
std::string RegistryMachineFile();
std::string RegistryUserFile();

class TRegistry {
public:
  explicit TRegistry(uint32_t Access = KEY_ALL_ACCESS);
  HKEY RootKey = HKEY_CURRENT_USER;
  uint32_t Access;

  // Opens a key: under HKEY_LOCAL_MACHINE only for reading and only when its section exists.
  bool OpenKey(const std::string& Key, bool CanCreate);
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool KeyExists(const std::string& Key);
  std::string CurrentPath() const { return fSection; }

  bool ValueExists(const std::string& Name) const;
  TRegDataType GetDataType(const std::string& Name) const;
  // A missing string reads as empty; any other kind of value raises ERegistryException.
  std::string ReadString(const std::string& Name) const;
  // A missing value or one of another kind raises ERegistryException.
  int32_t ReadInteger(const std::string& Name) const;
  bool ReadBool(const std::string& Name) const { return ReadInteger(Name) != 0; }
  void WriteString(const std::string& Name, const std::string& Value);
  void WriteInteger(const std::string& Name, int32_t Value);
  void WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }
  bool DeleteValue(const std::string& Name);

private:
  struct TValue {
    TRegDataType Type = rdUnknown;
    std::string Text;
    uint32_t Number = 0;
  };
  using TSection = std::map<std::string, TValue>;
  std::string fSection;
  bool fOpen = false;
  bool fReadOnly = false;
  TSection fValues;

  const TValue* Find(const std::string& Name) const;
  void Put(const std::string& Name, const TValue& Value, const std::string& Raw);
};
