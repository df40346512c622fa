#pragma once
// Secrets kept encrypted in process memory (the in-process protection of platform/win), wiping of every
// plain copy, and the name=value form in which a "SecurePassword" travels as a plain "Password" line.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"

class ESecureStringException : public Exception {
public:
  using Exception::Exception;
};

using TBytes = std::vector<unsigned char>;

// Text encodings of the name=value serialisation.
enum class TSecureEncoding { seUtf8, seUtf16, seAnsi };

// Block: 4-byte little-endian length, the data, zeros up to a multiple of 16; encrypted in place.
TBytes SecureProtectBytes(const TBytes& Bytes);
TBytes SecureUnprotectBytes(const TBytes& Block);

// Protected text: the UTF-8 bytes protected, then Base64 with CRLF after every 76 characters.
std::string SecureProtectString(const std::string& Text);
std::string SecureUnprotectString(const std::string& Text);
std::u16string SecureProtectString(const std::u16string& Text);
std::u16string SecureUnprotectString(const std::u16string& Text);
AnsiString SecureProtectString(const AnsiString& Text);
AnsiString SecureUnprotectString(const AnsiString& Text);

// A secret kept protected in memory (SecureProtectString); the plain text exists only while read.
// Converts to and from std::string, so it stands where a plain password field stood.
class TProtectedText {
public:
  TProtectedText() = default;
  TProtectedText(const std::string& Plain) : fProtected(SecureProtectString(Plain)) {}
  TProtectedText(const char* Plain) : TProtectedText(std::string(Plain ? Plain : "")) {}
  TProtectedText& operator=(const std::string& Plain) {
    fProtected = SecureProtectString(Plain);
    return *this;
  }
  TProtectedText& operator=(const char* Plain) { return *this = std::string(Plain ? Plain : ""); }
  std::string Plain() const { return SecureUnprotectString(fProtected); }
  operator std::string() const { return Plain(); }
  bool empty() const { return fProtected.empty(); }
  void clear() { fProtected.clear(); }
  bool operator==(std::string_view Other) const;
  // What memory holds: SecureProtectString's Base64 of the protected block.
  const std::string& ProtectedForm() const { return fProtected; }

private:
  std::string fProtected;
};

// Zero the characters in place, then empty the variable. Our strings are never shared, so another
// variable holding the same text is never touched.
void SecureWipeString(std::string& Text);
void SecureWipeString(std::u16string& Text);
void SecureWipeString(AnsiString& Text);
void SecureWipeBytes(TBytes& Bytes);
void SecureWipeMemory(void* Data, ptrdiff_t Count);
void SecureWipeMemoryStream(TMemoryStream& Stream);

TBytes SecureStringsToBytes(const TStrings* Strings, TSecureEncoding Encoding = TSecureEncoding::seUtf8);
void SecureStringsFromBytes(TStrings& Strings, const TBytes& Bytes,
                            TSecureEncoding Encoding = TSecureEncoding::seUtf8);
void SecureStringsFromBytes(TStrings& Strings, const void* Data, size_t Count,
                            TSecureEncoding Encoding = TSecureEncoding::seUtf8);

// Base64 as the platform's encoder writes it (CRLF every 76 characters); decoding skips line breaks.
std::string SecureBase64Encode(const unsigned char* Data, size_t Size);
TBytes SecureBase64Decode(std::string_view Text);

// Win1251 unit: the process's 8-bit code page (1251 once the terminal has started) and UTF-8.
AnsiString ToWin1251(const std::string& Utf8);
AnsiString ToWin1251(const std::u16string& Text);
std::string ToUtf8(const AnsiString& Text);
std::string ToUtf8(const std::u16string& Text);
