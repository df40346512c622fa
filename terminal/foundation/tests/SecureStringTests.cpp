/*
 * Checks the protected form of strings and bytes: its sizes, its way back to the text, the errors
 * on damaged blocks, and the wiping of memory. On top of that it covers name=value lists, whose
 * password line is plain in the byte form and protected in the list, and the text type that keeps
 * its value protected. The size checks rest on one layout: a 4-byte length and the text, filled up
 * to whole 16-byte blocks.
 */
#include <gtest/gtest.h>

#include "terminal/foundation/SecureString.h"

namespace {
TBytes B(std::string_view s) { return TBytes(s.begin(), s.end()); }
} // namespace

TEST(SecureString, BlockSizesAndBase64Lengths) {
  // 12 bytes of text plus 4 of length fill one block of 16, which is 24 characters in Base64; one
  // more byte needs 32 and 44. In the same way 28 + 4 fits 32 exactly, with no extra block, and 29
  // + 4 goes to 48 and 64.
  struct Case {
    std::string Text;
    size_t Block, Base64;
  } cases[] = {{"123456789012", 16, 24}, {"1234567890123", 32, 44}, {std::string(28, 'x'), 32, 44},
               {std::string(29, 'x'), 48, 64}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.Block, SecureProtectBytes(B(c.Text)).size()) << c.Text;
    const std::string p = SecureProtectString(c.Text);
    EXPECT_EQ(c.Base64, p.size()) << c.Text;
    EXPECT_EQ(c.Text, SecureUnprotectString(p));
  }
}

TEST(SecureString, LongValuesBreakBase64LinesWithCrLf) {
  const std::string text(45, 'a'); // 49 bytes with the length: a 64-byte block, 88 characters
  const std::string p = SecureProtectString(text);
  // The 88 characters break after 76, and CR LF adds two, giving 90. Unprotecting has to accept
  // the break.
  ASSERT_EQ(90u, p.size());
  EXPECT_EQ("\r\n", p.substr(76, 2));
  EXPECT_EQ(text, SecureUnprotectString(p));
  // 44 + 4 is 48 bytes, or 64 characters, which fit on one line.
  EXPECT_EQ(std::string::npos, SecureProtectString(std::string(44, 'a')).find('\n'));
}

TEST(SecureString, RoundTripsEveryTextForm) {
  const std::string utf8 = "пароль ✓ secret";
  EXPECT_EQ(utf8, SecureUnprotectString(SecureProtectString(utf8)));
  const std::u16string wide = u"пароль ✓";
  EXPECT_EQ(wide, SecureUnprotectString(SecureProtectString(wide)));
  const AnsiString ansi = AnsiString::FromUtf8("Пароль");
  EXPECT_EQ(ansi, SecureUnprotectString(SecureProtectString(ansi)));
  // Empty text gives an empty result instead of a block that holds length 0.
  EXPECT_EQ("", SecureProtectString(std::string()));
  EXPECT_EQ("", SecureUnprotectString(std::string()));
  EXPECT_TRUE(SecureProtectBytes({}).empty());
  // Four bytes give an empty result without an exception, unlike the 20 bytes in the next test.
  EXPECT_TRUE(SecureUnprotectBytes(B("abcd")).empty());
}

TEST(SecureString, BadBlocksRaise) {
  try {
    // 20 is not a multiple of the 16-byte block. FAIL returns from the test, so the catch below
    // cannot hide a missing exception.
    SecureUnprotectBytes(TBytes(20, 1));
    FAIL();
  } catch (const ESecureStringException& e) {
    EXPECT_EQ(0u, e.Message.rfind("SecureUnprotectBytes error: ", 0)) << e.Message;
  }
  TBytes block = SecureProtectBytes(B("abc"));
  block[0] ^= 0xFF; // the first cipher block decrypts to a garbage length
  EXPECT_THROW(SecureUnprotectBytes(block), ESecureStringException);
}

TEST(SecureString, WipingClearsOnlyTheVariable) {
  std::string a = "secret", b = a;
  SecureWipeString(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ("secret", b);
  TBytes bytes = B("xyz");
  SecureWipeBytes(bytes);
  EXPECT_TRUE(bytes.empty());
  char buf[4] = {'a', 'b', 'c', 'd'};
  SecureWipeMemory(buf, 3);
  // Three bytes were asked for, so the fourth must survive.
  EXPECT_EQ(std::string("\0\0\0d", 4), std::string(buf, 4));
  SecureWipeMemory(nullptr, 5);
  SecureWipeMemory(buf, 0);
  TMemoryStream s;
  s.Write("hello", 5);
  SecureWipeMemoryStream(s);
  // The stream keeps its memory, so the five zeroed bytes can still be read.
  EXPECT_EQ(std::string(5, '\0'), std::string(static_cast<const char*>(s.Memory()), 5));
}

TEST(SecureString, NameValueBytesCarryThePasswordInPlain) {
  for (auto enc : {TSecureEncoding::seUtf8, TSecureEncoding::seUtf16, TSecureEncoding::seAnsi}) {
    TStringList in;
    in.SetText("User=ivan\r\nPassword=Пароль1\r\nHost=x");
    TStringList list;
    TBytes bytes = SecureStringsToBytes(&in, enc);
    SecureStringsFromBytes(list, bytes, enc);
    ASSERT_EQ(3, list.Count());
    EXPECT_EQ("User=ivan", list.Strings(0));
    // Reading renames the Password line and protects its value; the other lines pass unchanged.
    EXPECT_EQ("SecurePassword", list.Names(1));
    EXPECT_EQ("Пароль1", SecureUnprotectString(list.ValueFromIndex(1)));
    EXPECT_EQ("Host=x", list.Strings(2));

    TBytes back = SecureStringsToBytes(&list, enc);
    // Writing the list turns the protected line back into the plain one, so the bytes match
    // exactly, including the closing zero of one character unit: two bytes for UTF-16, one
    // otherwise.
    EXPECT_EQ(bytes, back);
    const size_t z = enc == TSecureEncoding::seUtf16 ? 2 : 1;
    EXPECT_EQ(TBytes(z, 0), TBytes(back.end() - long(z), back.end()));
  }
  TStringList empty;
  EXPECT_TRUE(SecureStringsToBytes(&empty).empty());
  EXPECT_TRUE(SecureStringsToBytes(nullptr).empty());
}

TEST(SecureString, AnExistingProtectedLineWinsOverThePlainOne) {
  const std::string kept = SecureProtectString("old");
  const std::string text = "Password=new\r\nSecurePassword=" + kept + "\r\n";
  TStringList list;
  SecureStringsFromBytes(list, text.data(), text.size());
  // The plain line is dropped, and the kept value is not protected again, so it compares equal as
  // text.
  ASSERT_EQ(1, list.Count());
  EXPECT_EQ("SecurePassword=" + kept, list.Strings(0));
}

TEST(SecureString, Win1251Conversions) {
  const AnsiString a = ToWin1251(std::string("Ёж"));
  EXPECT_EQ(std::string("\xA8\xE6"), a.Bytes());
  EXPECT_EQ("Ёж", ToUtf8(a));
  EXPECT_EQ("Ёж", ToUtf8(std::u16string(u"Ёж")));
}

TEST(ProtectedText, HoldsNoPlainTextAndReadsBack) {
  TProtectedText t = "proxy-secret";
  EXPECT_EQ(t.ProtectedForm().find("proxy-secret"), std::string::npos);
  EXPECT_EQ(t.ProtectedForm().size(), 24u); // 4 + 12 bytes: one block
  EXPECT_EQ(t.Plain(), "proxy-secret");
  EXPECT_TRUE(t == "proxy-secret");
  EXPECT_FALSE(t == "other");
  std::string plain = t; // where a plain password field stood
  EXPECT_EQ(plain, "proxy-secret");
  // The copy has its own value: emptying t must not reach it.
  TProtectedText copy = t;
  t = std::string();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(copy.Plain(), "proxy-secret");
}
