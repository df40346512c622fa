#pragma once
// The client's data carriers: named request parameter values (TZelkorValues) and parsed data packets
// (IZelkorPacket), with the parser that reads a MESSAGE or REPLY body against a source's metadata.
#include "platform/json/SuperObject.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interfaces.h"
#include "platform/rtl/Variant.h"
#include "streaming/Stomp.h"
#include "streaming/Zelkor.Meta.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TZelkorValues;

class TZelkorValue {
public:
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }
  const Variant& Value() const { return fValue; }
  void SetValue(const Variant& Value) { fValue = Value; }
  std::string DisplayName() const { return fName.empty() ? "TZelkorValue" : fName; }

private:
  friend class TZelkorValues;
  std::string fName;
  Variant fValue;
};

// Values in insertion order, found by name without regard to letter case.
class TZelkorValues {
public:
  TZelkorValues() = default;
  TZelkorValues(const TZelkorValues& other) { Assign(other); }
  TZelkorValues& operator=(const TZelkorValues& other) {
    Assign(other);
    return *this;
  }
  TZelkorValue& Add(const std::string& Name);
  TZelkorValue* Find(std::string_view Name) const;
  TZelkorValue& Need(const std::string& Name);
  TZelkorValue& Put(const std::string& Name, const Variant& Value);
  int Count() const { return int(fItems.size()); }
  TZelkorValue& Items(int i) const { return *fItems.at(size_t(i)); }
  void Assign(const TZelkorValues& other);
  void Clear() { fItems.clear(); }

private:
  std::vector<std::unique_ptr<TZelkorValue>> fItems;
};

enum TZelkorRecipe { zlkr_Snapshot, zlkr_Updates, zlkr_Removal };

using TZelkorRecord = std::vector<Variant>;

class IZelkorPacket : public virtual IInterface {
public:
  // Extra header entries, "name=value".
  virtual const std::vector<std::string>& GetHeaders() const = 0;
  // The source's fields, in the order of the packet.
  virtual const std::vector<const TZelkorField*>& GetColumns() const = 0;
  // One variant per column, in column order.
  virtual const std::vector<TZelkorRecord>& GetRecords() const = 0;
  virtual TDateTime GetExpiresAt() const = 0; // local time
  virtual TZelkorRecipe GetProcessAs() const = 0;
  virtual Variant GetSeqNumber() const = 0;
  virtual TDateTime GetTimeStamp() const = 0; // local time
};

class TZelkorPacket : public TInterfacedObject, public IZelkorPacket {
public:
  TZelkorPacket() = default;
  ~TZelkorPacket() override;
  const std::vector<std::string>& GetHeaders() const override { return fHeaders; }
  const std::vector<const TZelkorField*>& GetColumns() const override { return fColumns; }
  const std::vector<TZelkorRecord>& GetRecords() const override { return fRecords; }
  TDateTime GetExpiresAt() const override { return fExpiresAt; }
  TZelkorRecipe GetProcessAs() const override { return fProcessAs; }
  Variant GetSeqNumber() const override { return fSeqNumber; }
  TDateTime GetTimeStamp() const override { return fTimeStamp; }
  TDateTime Published() const { return fPublished; }

  // Clears records, columns and headers; the sequence number goes back to -1.
  void Recycle();

  static IRef<IZelkorPacket> Parse(const TZelkorSource* Target, std::string_view Text);
  static IRef<IZelkorPacket> Parse(const TZelkorSource* Target, const TBytes& Buffer);

private:
  friend class TZelkorParser;
  // Record tables of packets gone, their cells holding nothing to release (no texts, no references)
  // and the rows' storage kept for the next packet.
  static std::vector<TZelkorRecord> TakeSpareRecords();
  std::vector<const TZelkorField*> fColumns;
  std::vector<std::string> fHeaders;
  std::vector<TZelkorRecord> fRecords;
  TDateTime fExpiresAt = 0;
  TDateTime fPublished = 0;
  TDateTime fTimeStamp = 0;
  Variant fSeqNumber = Variant(int32_t(-1));
  TZelkorRecipe fProcessAs = zlkr_Snapshot;
};

// Reads a packet body; each step can be replaced by a descendant.
class TZelkorParser {
public:
  virtual ~TZelkorParser() = default;

  IRef<IZelkorPacket> ParseText(const TZelkorSource* Target, std::string_view Text) const;
  IRef<IZelkorPacket> ParseJson(const TZelkorSource* Target, const TSuperObject& Body) const;

  static IRef<IZelkorPacket> Parse(const TZelkorSource* Target, std::string_view Text);
  static IRef<IZelkorPacket> Parse(const TZelkorSource* Target, const TBytes& Buffer);
  static const TZelkorParser& Default();

  // The conversions of one value, for callers that read values outside a packet.
  static Variant TextToValue(std::string_view Text, TZelkorDomain Domain);
  static Variant JsonToValue(const TSuperObject* Value, const TZelkorField& Field, bool TopLevel = true);

  // The text path's simdjson kernels this processor runs ("baseline", "haswell", "icelake"), the one in use
  // (the fastest, unless chosen), and a choice for every thread; false for a kernel it cannot run.
  static std::vector<std::string> PacketKernels();
  static std::string PacketKernel();
  static bool SelectPacketKernel(std::string_view Name);

protected:
  virtual void ParseHeaders(const TZelkorSource& Target, TZelkorPacket& Packet, const TSuperAvlTree* Properties) const;
  virtual void ParseColumns(const TZelkorSource& Target, TZelkorPacket& Packet, const TSuperArray* Columns) const;
  virtual void ParseRecords(const TZelkorSource& Target, TZelkorPacket& Packet, const TSuperObject* Data,
                            const TSuperObject& Root) const;
  virtual const TSuperObject* GetValue(const TZelkorSource& Target, const TSuperObject& Record,
                                       const TSuperObject& Root, int Index) const;
  virtual const TSuperObject& Extract(const TZelkorSource& Target, const TSuperObject& Source) const;
  virtual bool AcceptRecord(const TZelkorSource& Target, const TSuperObject& Record) const;

private:
  // The default steps straight from the text, without building a tree; null when the body's shape
  // asks for the general path (members out of the usual order or unknown, a single record, array
  // values, values past the columns it cannot check) or it fails: the general path reports the error.
  IRef<IZelkorPacket> FastParse(const TZelkorSource& Target, std::string_view Text) const;
  IRef<IZelkorPacket> FastParseBaseline(const TZelkorSource& Target, std::string_view Text) const;
  IRef<IZelkorPacket> FastParseHaswell(const TZelkorSource& Target, std::string_view Text) const;
  IRef<IZelkorPacket> FastParseIcelake(const TZelkorSource& Target, std::string_view Text) const;
};
