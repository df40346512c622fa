#pragma once
// Small free helpers (all named "E..."), the Unix time bias, and four small classes: a line reader for
// 8-bit text files, a memory stream with coarse growth, a sorted string list with ordinal comparison and a
// file stream over a plain file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/RtlString.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"

// Seconds: minus the local offset from UTC (local = UTC - UnixBias); set at start-up, -10800 when unknown.
extern int32_t UnixBias;
// Recomputes UnixBias and the captured separators and date format (the unit start).
void InitializeExtUtils();

// Numbers and bits
std::string EIntToStr(int32_t n);
int32_t EAbs(int32_t n);
int32_t EMax(int32_t a, int32_t b);
int32_t EMin(int32_t a, int32_t b);
int32_t ESign(int32_t n);
// a div b toward zero; raises EDivByZero for b = 0 and EIntOverflow for INT_MIN div -1.
int32_t EDivMod(int32_t a, int32_t b, int32_t& Remainder);
uint32_t EBSwap(uint32_t x);
uint16_t EBSwapWord(uint16_t x);
void EBSwapDouble(const void* Source, void* Destination);
int32_t ESetBitCount(uint32_t x);
bool EIsBitSet(uint32_t x, int32_t n);
void ESetBit(uint32_t& x, int32_t n);
void EClearBit(uint32_t& x, int32_t n);
void EToggleBit(uint32_t& x, int32_t n);
// Bit n mod 32 leaves (bits above move down); 32 - b, or n div 32 when b = 0.
int32_t EDeleteBit(uint32_t& x, int32_t n);
// A 0 goes in at bit n mod 32 (bits from it move up, the top one is lost); returns as EDeleteBit.
int32_t EInsertBit(uint32_t& x, int32_t n);
int32_t EByteToInt(uint8_t b);
int32_t EIntIIF(bool Condition, int32_t a, int32_t b);
std::string EStrIIF(bool Condition, const std::string& a, const std::string& b);
int32_t EHexToInt(std::string_view Text, int32_t Default);
char EVarToChar(const Variant& v);
int32_t EVarToInt(const Variant& v);

// Texts
int EStrComp(std::string_view a, std::string_view b);
bool EIsZero(std::string_view Text);
bool EIsEmpty(std::string_view Text);
bool EIsEmptyOrZeroPChar(const char* Buffer, int Length);
bool EIsDwobNumber(const AnsiString& Text, bool AllowPoint);
AnsiString EPadRight(const AnsiString& Text, int Length);
std::string EPadRight(const std::string& Text, int Length); // counts code points
AnsiString EPadLeft(const AnsiString& Text, int Length);
AnsiString ETrimSize(const AnsiString& Text, int Length);
AnsiString ESetString(const char* Buffer, int Length);
std::string ESlashStr(const std::string& Path);
std::string EExtractWord(std::string_view Text, int N);
int EPosNum(char C, std::string_view Text, int N);
std::string EWordNum(char C, std::string_view Text, int N);
const uint8_t* EPosInMemory(uint8_t B, const void* P, uint32_t& Count);
const uint8_t* EPosInMemory(uint8_t B, const void* P, uint64_t& Count);
int EStrLLen(const char* Text, int Maximum);
std::string EFormatNumber(std::string_view Digits, int Decimals);
std::string EFormatNumberPChar(const char* Buffer, int Length, int Decimals);
std::string EDisplayInt(std::string_view Text);
// cp1251 to cp866, byte for byte.
AnsiString EWinToDos(const AnsiString& Text);
char32_t AnsiToUnicode(uint8_t B);
std::string Einet_ntoa(uint32_t Address);
// Writes at most Capacity characters (and a zero when there is room); returns the length written.
int Einet_ntoa(uint32_t Address, char* Buffer, int Capacity);

// Fixed-width numeric fields: never raise; the default, or decimals -1, when the buffer is not valid.
int32_t EStrToIntPChar(const char* Buffer, int Length, int32_t Default);
uint32_t EStrToUIntPChar(const char* Buffer, int Length, uint32_t Default);
double EStrToDoublePChar(const char* Buffer, int Length, int& Decimals);
int64_t EStrToFixedPChar(const char* Buffer, int Length, int& Decimals);

// Time (t in seconds)
std::string EUnixTimeToStr(int64_t t);
int32_t EUnixTimeToDecimal(int64_t t);
TDateTime EUnixTimeToTime(int64_t t);
int64_t EUnixStrToTime(std::string_view Text);
TDateTime EUnixDateToDate(int64_t t);
std::string EUnixDateToStr(int64_t t);
int64_t EDateToUnixDate(TDateTime Date);
int64_t EUnixStrToDate(std::string_view Text);
int64_t ETimeToUnixTime(TDateTime DateTime);
int64_t EDateTimeToUnixStamp(TDateTime DateTime);
TDateTime EUnixStampToDateTime(int64_t t);
// "Sun, 06 Nov 1994 08:49:37 GMT" as local time; month names in exact case.
TDateTime EWebTimeToDateTime(std::string_view Text);

// Environment
std::string EGetTempFileName(const std::string& Prefix);
uint8_t EGetShiftState(); // ssShift 1, ssAlt 2, ssCtrl 4
// A dlopen handle (0: the executable).
std::string EModuleName(void* Module);
// The language of the module's version translation, 0 without one.
uint16_t EGetModuleLocale(void* Module);
std::string GetCurrentUser();

// Lines of an 8-bit text file, read in 4096-byte blocks; a CR before the LF stays in the line.
class TTextFileReader {
public:
  explicit TTextFileReader(const std::string& aFileName);
  AnsiString Readln();
  bool Eof() const { return fEof && fCount == 0; }
  const std::string& FileName() const { return fFileName; }
  static constexpr int BufferSize = 4096;

private:
  bool Fill();
  std::unique_ptr<TFileStream> fStream;
  char fBuffer[BufferSize];
  int fPos = 0;
  int fCount = 0;
  bool fEof = false;
  bool fDone = false;
  std::string fFileName;
};

// In a namespace of its own: the store has a stream class of the same name.
namespace extutils {
// A memory stream whose capacity grows in 32 KB steps below 256 KB, then by a step that doubles with
// every doubling of the capacity, up to 1 MB.
class TFastMemoryStream : public TMemoryStream {
public:
  int64_t Write(const void* Buffer, int64_t Count) override;
  void SetSize(int64_t NewSize) override;
  void SetCapacity(int64_t NewCapacity);
  int64_t Capacity() const { return int64_t(FData.size()); }
  int ReallocCount() const { return fReallocCount; }
  // The capacity Realloc would give for NewCapacity from Current.
  static int64_t RoundCapacity(int64_t NewCapacity, int64_t Current);

private:
  void Realloc(int64_t NewCapacity);
  int fReallocCount = 0;
};
} // namespace extutils
using extutils::TFastMemoryStream;

// A sorted string list comparing ordinally (CompareStr, or CompareText when not case-sensitive).
class TSortedStringList : public TStringList {
public:
  explicit TSortedStringList(TDuplicates Duplicates = dupIgnore);
  int CompareStrings(std::string_view a, std::string_view b) const override;
};

// A file stream; fmCreate deletes the file and makes it anew. Share modes are flock locks (see
// TFileStream). Errors name the expanded file name.
class TAnonymousFileStream : public TFileStream {
public:
  TAnonymousFileStream(const std::string& FileName, uint16_t Mode);
};
