/*
 * Keeps secrets in encrypted memory blocks, carries those blocks as Base64 text, and converts
 * string lists to and from byte arrays. Protecting adds a length header and padding, encrypts,
 * then encodes; unprotecting runs the same steps backwards. The wide and ANSI overloads pass
 * through the UTF-8 one, so they share one block format. In the list conversions a password is
 * plain in the bytes and protected in the list. The wipe functions are used throughout on
 * temporary plain copies.
 */
#include "terminal/foundation/SecureString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/Streams.h"
#include "platform/win/ProtectMemory.h"

namespace {

// The stream's whole buffer, beyond its used size too.
struct TStreamBuffer : TMemoryStream {
  // The pointer to member is formed through the derived type, which may name the protected field,
  // but its type belongs to TMemoryStream. It therefore applies to any such stream without a cast.
  static std::vector<uint8_t>& Of(TMemoryStream& s) { return s.*(&TStreamBuffer::FData); }
};

// Wipes a byte array when the scope ends, whatever leaves it.
struct TWipeGuard {
  // Held by reference, so the array must be declared before its guard and outlive it.
  TBytes& Bytes;
  ~TWipeGuard() { SecureWipeBytes(Bytes); }
};

// UTF-16 is written low byte first, so U+0416 becomes the bytes 16 04. The result is a new plain
// copy that the caller has to wipe.
std::string Encode(const std::string& utf8, TSecureEncoding enc) {
  switch (enc) {
  case TSecureEncoding::seUtf16: {
    std::u16string w = Utf8ToUtf16(utf8);
    std::string out(w.size() * 2, '\0');
    for (size_t i = 0; i < w.size(); ++i) {
      out[2 * i] = char(w[i] & 0xFF);
      out[2 * i + 1] = char(w[i] >> 8);
    }
    SecureWipeString(w);
    return out;
  }
  case TSecureEncoding::seAnsi: {
    AnsiString a = AnsiString::FromUtf8(utf8);
    std::string out = a.Bytes();
    SecureWipeString(a);
    return out;
  }
  default:
    return utf8;
  }
}

std::string Decode(const unsigned char* data, size_t size, TSecureEncoding enc) {
  switch (enc) {
  case TSecureEncoding::seUtf16: {
    // An odd last byte is dropped: 5 bytes give 2 characters.
    std::u16string w(size / 2, u'\0');
    for (size_t i = 0; i < w.size(); ++i) w[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    std::string out = Utf16ToUtf8(w);
    SecureWipeString(w);
    return out;
  }
  case TSecureEncoding::seAnsi: {
    AnsiString a = AnsiString::FromBytes(reinterpret_cast<const char*>(data), size);
    std::string out = a.ToUtf8();
    SecureWipeString(a);
    return out;
  }
  default:
    return std::string(reinterpret_cast<const char*>(data), size);
  }
}

size_t ZeroCharSize(TSecureEncoding enc) { return enc == TSecureEncoding::seUtf16 ? 2 : 1; }

} // namespace

TBytes SecureProtectBytes(const TBytes& Bytes) {
  if (Bytes.empty()) return {};
  const size_t n = Bytes.size();
  // CryptProtectMemory takes only multiples of 16 bytes, so the 4-byte length and the data are
  // rounded up together: 12 bytes fit in a block of 16, 13 need 32. The stored length later tells
  // data from padding.
  TBytes block((n + 4 + 15) / 16 * 16, 0);
  const uint32_t len = uint32_t(n);
  for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(len >> (8 * i));
  std::memcpy(block.data() + 4, Bytes.data(), n);
  if (!CryptProtectMemory(block.data(), block.size())) {
    // The error code is saved first because the wipe that follows could change errno.
    const int err = errno;
    SecureWipeBytes(block);
    throw ESecureStringException("SecureProtectBytes error: " + SysErrorMessage(err));
  }
  return block;
}

TBytes SecureUnprotectBytes(const TBytes& Block) {
  if (Block.size() <= 4) return {};
  // Decryption works in place, so it is done on a copy and the caller's block stays protected.
  TBytes copy = Block;
  TWipeGuard guard{copy};
  if (!CryptUnprotectMemory(copy.data(), copy.size()))
    throw ESecureStringException("SecureUnprotectBytes error: " + SysErrorMessage(errno));
  const int32_t n = int32_t(uint32_t(copy[0]) | uint32_t(copy[1]) << 8 | uint32_t(copy[2]) << 16 |
                            uint32_t(copy[3]) << 24);
  // The length comes from the decrypted data, so it is checked against the block before it is used
  // as a range. The returned array is built before the guard wipes the copy.
  if (n < 0 || size_t(n) + 4 > copy.size()) throw ESecureStringException("SecureUnprotectBytes length error");
  return TBytes(copy.begin() + 4, copy.begin() + 4 + n);
}

std::string SecureBase64Encode(const unsigned char* Data, size_t Size) {
  if (Size == 0) return {};
  // The extra byte takes the terminating zero that EVP_EncodeBlock writes; the resize then cuts it
  // off.
  std::string raw(4 * ((Size + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(raw.data()), Data, int(Size));
  raw.resize(size_t(len));
  std::string out;
  out.reserve(raw.size() + raw.size() / 76 * 2);
  // Line breaks go between lines, with none at the end: 60 bytes encode to 80 characters, giving
  // lines of 76 and 4.
  for (size_t i = 0; i < raw.size(); i += 76) {
    if (i) out += "\r\n";
    out.append(raw, i, 76);
  }
  SecureWipeString(raw);
  return out;
}

TBytes SecureBase64Decode(std::string_view Text) {
  std::string clean;
  clean.reserve(Text.size());
  for (char c : Text)
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') clean += c;
  if (clean.empty()) return {};
  if (clean.size() % 4 != 0) {
    SecureWipeString(clean);
    throw ESecureStringException("Invalid Base64 text");
  }
  TBytes out(clean.size() / 4 * 3);
  const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are subtracted here: "TQ=="
  // reports 3 bytes, has 2 padding signs and leaves 1.
  size_t pad = 0;
  if (clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  SecureWipeString(clean);
  if (len < 0) {
    SecureWipeBytes(out);
    throw ESecureStringException("Invalid Base64 text");
  }
  out.resize(size_t(len) - pad);
  return out;
}

std::string SecureProtectString(const std::string& Text) {
  if (Text.empty()) return {};
  TBytes plain(Text.begin(), Text.end());
  TWipeGuard g1{plain};
  TBytes block = SecureProtectBytes(plain);
  return SecureBase64Encode(block.data(), block.size());
}

std::string SecureUnprotectString(const std::string& Text) {
  if (Text.empty()) return {};
  TBytes block = SecureBase64Decode(Text);
  TBytes plain = SecureUnprotectBytes(block);
  TWipeGuard g{plain};
  return std::string(plain.begin(), plain.end());
}

bool TProtectedText::operator==(std::string_view Other) const {
  std::string plain = Plain();
  const bool same = plain == Other;
  SecureWipeString(plain);
  return same;
}

// Going through UTF-8 means text protected by one overload can be unprotected by another.
std::u16string SecureProtectString(const std::u16string& Text) {
  if (Text.empty()) return {};
  std::string utf8 = Utf16ToUtf8(Text);
  std::string prot = SecureProtectString(utf8);
  SecureWipeString(utf8);
  return Utf8ToUtf16(prot);
}

std::u16string SecureUnprotectString(const std::u16string& Text) {
  if (Text.empty()) return {};
  std::string plain = SecureUnprotectString(Utf16ToUtf8(Text));
  std::u16string out = Utf8ToUtf16(plain);
  SecureWipeString(plain);
  return out;
}

AnsiString SecureProtectString(const AnsiString& Text) {
  if (Text.empty()) return {};
  std::u16string wide = Text.ToUtf16();
  std::u16string prot = SecureProtectString(wide);
  SecureWipeString(wide);
  return AnsiString::FromUtf16(prot);
}

AnsiString SecureUnprotectString(const AnsiString& Text) {
  if (Text.empty()) return {};
  std::u16string plain = SecureUnprotectString(Text.ToUtf16());
  AnsiString out = AnsiString::FromUtf16(plain);
  SecureWipeString(plain);
  return out;
}

// OPENSSL_cleanse is used because a compiler may drop an ordinary fill of memory that is not read
// again. Wipe before shortening or replacing the text, as only its current length is covered.
void SecureWipeString(std::string& Text) {
  if (!Text.empty()) OPENSSL_cleanse(Text.data(), Text.size());
  Text.clear();
}
void SecureWipeString(std::u16string& Text) {
  if (!Text.empty()) OPENSSL_cleanse(Text.data(), Text.size() * sizeof(char16_t));
  Text.clear();
}
void SecureWipeString(AnsiString& Text) { SecureWipeString(Text.Bytes()); }
void SecureWipeBytes(TBytes& Bytes) {
  if (!Bytes.empty()) OPENSSL_cleanse(Bytes.data(), Bytes.size());
  Bytes.clear();
}
void SecureWipeMemory(void* Data, ptrdiff_t Count) {
  if (Data && Count > 0) OPENSSL_cleanse(Data, size_t(Count));
}
// Only the bytes change; the stream keeps its size and position.
void SecureWipeMemoryStream(TMemoryStream& Stream) {
  std::vector<uint8_t>& buf = TStreamBuffer::Of(Stream);
  if (!buf.empty()) OPENSSL_cleanse(buf.data(), buf.size());
}

TBytes SecureStringsToBytes(const TStrings* Strings, TSecureEncoding Encoding) {
  if (!Strings || Strings->Count() == 0) return {};
  TBytes out;
  try {
    // Room is counted for each encoded line and its line end, plus 256 spare bytes. A
    // SecurePassword line becomes shorter in plain form, because its value is Base64 of a larger
    // block, so the appends fit without reallocation.
    size_t reserve = size_t(Strings->Count()) * 2 * ZeroCharSize(Encoding) + 256;
    for (int i = 0; i < Strings->Count(); ++i) reserve += Encode(Strings->Strings(i), Encoding).size();
    out.reserve(reserve);
    auto put = [&](std::string bytes) {
      out.insert(out.end(), bytes.begin(), bytes.end());
      SecureWipeString(bytes);
    };
    for (int i = 0; i < Strings->Count(); ++i) {
      // The protected entry leaves under the name Password with its plain value;
      // SecureStringsFromBytes turns it back.
      if (SameText(Strings->Names(i), "SecurePassword")) {
        std::string plain = SecureUnprotectString(Strings->ValueFromIndex(i));
        put(Encode("Password=" + plain, Encoding));
        SecureWipeString(plain);
      } else {
        put(Encode(Strings->Strings(i), Encoding));
      }
      put(Encode("\r\n", Encoding));
    }
    // The terminator is one zero character, two bytes in UTF-16. A single line "A=1" in UTF-8 ends
    // as 41 3D 31 0D 0A 00.
    out.insert(out.end(), ZeroCharSize(Encoding), 0);
    out.shrink_to_fit();
  } catch (...) {
    SecureWipeBytes(out);
    throw;
  }
  return out;
}

void SecureStringsFromBytes(TStrings& Strings, const void* Data, size_t Count, TSecureEncoding Encoding) {
  // Null or empty input leaves the list as it was; it is not cleared.
  if (!Data || Count == 0) return;
  const auto* p = static_cast<const unsigned char*>(Data);
  const size_t z = ZeroCharSize(Encoding);
  // At most one terminator is removed, and input without one is accepted too.
  if (Count >= z && std::all_of(p + Count - z, p + Count, [](unsigned char c) { return c == 0; })) Count -= z;
  Strings.BeginUpdate();
  try {
    std::string text = Decode(p, Count, Encoding);
    Strings.SetText(text);
    SecureWipeString(text);
    const int i = Strings.IndexOfName("Password");
    if (i >= 0) {
      std::string plain = Strings.ValueFromIndex(i);
      std::string line = Strings.Strings(i);
      SecureWipeMemory(line.data(), ptrdiff_t(line.size()));
      Strings.Put(i, line);
      SecureWipeString(line);
      // An existing SecurePassword entry wins and the plain line is deleted. Otherwise the
      // protected line takes the same index; an empty password stays empty.
      if (Strings.IndexOfName("SecurePassword") < 0)
        Strings.Put(i, "SecurePassword=" + SecureProtectString(plain));
      else
        Strings.Delete(i);
      SecureWipeString(plain);
    }
  } catch (...) {
    // EndUpdate must match BeginUpdate on the failure path too.
    Strings.EndUpdate();
    throw;
  }
  Strings.EndUpdate();
}

void SecureStringsFromBytes(TStrings& Strings, const TBytes& Bytes, TSecureEncoding Encoding) {
  SecureStringsFromBytes(Strings, Bytes.data(), Bytes.size(), Encoding);
}

// These conversions wipe nothing, so a caller passing a secret has to wipe both the source and the
// result.
AnsiString ToWin1251(const std::string& Utf8) { return AnsiString::FromUtf8(Utf8); }
AnsiString ToWin1251(const std::u16string& Text) { return AnsiString::FromUtf16(Text); }
std::string ToUtf8(const AnsiString& Text) { return Text.ToUtf8(); }
std::string ToUtf8(const std::u16string& Text) { return Utf16ToUtf8(Text); }
