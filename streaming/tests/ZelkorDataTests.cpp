#include "streaming/Zelkor.Data.h"

#include "platform/rtl/DateTime.h"
#include "store/values/Fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

struct Fixture {
  std::unique_ptr<TZelkorStructure> Meta;
  const TZelkorSource* Source = nullptr;
  Fixture() {
    auto json = SOParse(R"({"E":{"streams":[{"name":"book","caption":{"en":"Book"},"output":[
      {"name":"SECID","caption":{},"type":"STRING","primary":true},
      {"name":"PRICE","caption":{},"type":"FIXED","primary":true},
      {"name":"QTY","caption":{},"type":"INTEGER"},
      {"name":"RATE","caption":{},"type":"FLOAT"},
      {"name":"OK","caption":{},"type":"BOOL"},
      {"name":"DAY","caption":{},"type":"DATE"},
      {"name":"AT","caption":{},"type":"TIME"},
      {"name":"WHEN","caption":{},"type":"DATETIME"},
      {"name":"BID","caption":{},"type":"FIXED"}]}]}})");
    Meta = TZelkorStructure::Parse(*json);
    Source = Meta->Find("E")->Resources().Find("book");
  }
  const TZelkorField& Field(const char* name) const { return *Source->Fields().Find(name); }
};

Variant Read(const Fixture& fx, const char* field, const char* json) {
  ISuperObject v = SOParse(json);
  return TZelkorParser::JsonToValue(v.get(), fx.Field(field));
}

std::string FixedText(const Variant& v) {
  TFixed f(v);
  return std::to_string(f.Value) + "/" + std::to_string(f.Scale);
}

} // namespace

TEST(ZelkorValues, FindPutAndRename) {
  TZelkorValues vals;
  vals.Put("Board", Variant(int32_t(1)));
  ASSERT_TRUE(vals.Find("board"));
  EXPECT_EQ(vals.Find("board")->Value().AsInt64(), 1);
  vals.Put("BOARD", Variant(int32_t(2)));
  EXPECT_EQ(vals.Count(), 1);
  EXPECT_EQ(vals.Items(0).Value().AsInt64(), 2);
  vals.Items(0).SetName("Market");
  EXPECT_FALSE(vals.Find("board"));
  EXPECT_TRUE(vals.Find("MARKET"));
  TZelkorValues copy(vals);
  copy.Put("x", Variant("y"));
  EXPECT_EQ(vals.Count(), 1);
  EXPECT_EQ(copy.Count(), 2);
}

TEST(ZelkorPacket, NewPacketDefaults) {
  IRef<TZelkorPacket> p(new TZelkorPacket);
  EXPECT_EQ(p->GetSeqNumber().AsInt64(), -1);
  EXPECT_EQ(p->GetProcessAs(), zlkr_Snapshot);
}

TEST(ZelkorParser, FixedValues) {
  Fixture fx;
  struct Case {
    const char* Json;
    const char* Expected; // value/scale
  } cases[] = {
      {"101.25", "10125/2"},        {"100", "100/0"},          {"\"101.250\"", "101250/3"},
      {"[10125, 2]", "10125/2"},    {"[101.256, 2]", "10126/2"}, {"[101.255, 2]", "10126/2"},
      {"[101.245, 2]", "10124/2"},  {"[7]", "7/0"},            {"[12345, -1]", "12345/0"},
      {"[\"3.5\", 1]", "35/1"},     {"1500.0", "15/-2"},       {"0.001", "1/3"},
      {"1234567890.123456789", "1234567890123456789/9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    EXPECT_EQ(FixedText(Read(fx, "PRICE", c.Json)), c.Expected);
  }
  EXPECT_THROW(Read(fx, "PRICE", "[\"x\"]"), EConvertError);
}

TEST(ZelkorParser, DomainConversions) {
  Fixture fx;
  EXPECT_EQ(Read(fx, "QTY", "12.7").AsInt64(), 12);
  EXPECT_EQ(VarType(Read(fx, "QTY", "12.7")), varInt64);
  EXPECT_EQ(VarType(Read(fx, "RATE", "5")), varInt64);
  EXPECT_DOUBLE_EQ(Read(fx, "RATE", "\"2.5\"").AsDouble(), 2.5);
  EXPECT_TRUE(Read(fx, "OK", "\"Y\"").AsBoolean());
  EXPECT_FALSE(Read(fx, "OK", "\"yes\"").AsBoolean());
  EXPECT_TRUE(Read(fx, "OK", "true").AsBoolean());
  EXPECT_TRUE(Read(fx, "OK", "1").AsBoolean());
  EXPECT_DOUBLE_EQ(Read(fx, "DAY", "\"2024-03-01T10:15:00\"").AsDate(), EncodeDate(2024, 3, 1));
  EXPECT_EQ(VarType(Read(fx, "DAY", "\"no date\"")), varError);
  EXPECT_EQ(VarType(Read(fx, "QTY", "\"12x\"")), varError);
  EXPECT_NEAR(Read(fx, "AT", "\"10:15:30\"").AsDate(), EncodeTime(10, 15, 30, 0), 1e-9);
  EXPECT_NEAR(Read(fx, "WHEN", "\"2024-03-01 10:15:00\"").AsDate(), EncodeDateTime(2024, 3, 1, 10, 15, 0, 0), 1e-9);
  EXPECT_EQ(Read(fx, "SECID", "\"null\"").AsString(), "null"); // a string column keeps the text
  EXPECT_TRUE(Read(fx, "QTY", "\"null\"").IsNull());
  EXPECT_TRUE(Read(fx, "QTY", "null").IsNull());
  EXPECT_THROW(Read(fx, "SECID", "null"), EParserError);
  EXPECT_THROW(Read(fx, "QTY", "[1]"), EParserError);
  EXPECT_THROW(Read(fx, "QTY", "{}"), EParserError);
  // a double past int64 has no integer value: the conversion error, as for a bad text
  for (const char* json : {"1e30", "-1e30", "9223372036854775808.0", "-9.3e18", "1.7976931348623157e308"})
    EXPECT_EQ(VarType(Read(fx, "QTY", json)), varError) << json;
  EXPECT_EQ(Read(fx, "QTY", "-9223372036854775808.0").AsInt64(), INT64_MIN);
  EXPECT_EQ(Read(fx, "QTY", "9223372036854774784.0").AsInt64(), int64_t(9223372036854774784));
}

TEST(ZelkorParser, Packets) {
  Fixture fx;
  auto p = TZelkorPacket::Parse(fx.Source, std::string(R"({"properties":{"seqnum":42,"type":"update",
      "timestamp":1700000000999,"expires":"2030-01-01T00:00:00Z","board":"KBMN","depth":[1,2]},
      "columns":["secid","PRICE","QTY"],"data":[["SRBK",101.25,5,"extra"],["GRNG",[15,1],null]]})"));
  EXPECT_EQ(p->GetSeqNumber().AsInt64(), 42);
  EXPECT_EQ(p->GetProcessAs(), zlkr_Updates);
  EXPECT_EQ(p->GetHeaders(), (std::vector<std::string>{"board=KBMN", "depth=[1,2]"}));
  EXPECT_NEAR(p->GetTimeStamp(), UTCToLocal(UnixToDateTime(1700000000)), 1e-9);
  ASSERT_EQ(p->GetColumns().size(), 3u);
  EXPECT_EQ(p->GetColumns()[0]->Name(), "SECID");
  ASSERT_EQ(p->GetRecords().size(), 2u);
  EXPECT_EQ(p->GetRecords()[0].size(), 3u); // surplus values are ignored
  EXPECT_EQ(p->GetRecords()[1][0].AsString(), "GRNG");
  EXPECT_EQ(FixedText(p->GetRecords()[1][1]), "15/1");
  EXPECT_TRUE(p->GetRecords()[1][2].IsNull());

  auto empty = TZelkorPacket::Parse(fx.Source, std::string(R"({"properties":{},"columns":["SECID","PRICE"],"data":[]})"));
  EXPECT_TRUE(empty->GetRecords().empty());
  EXPECT_EQ(empty->GetProcessAs(), zlkr_Snapshot);
  EXPECT_GT(empty->GetExpiresAt(), empty->GetTimeStamp());
}

TEST(ZelkorParser, PacketErrors) {
  Fixture fx;
  struct Case {
    const char* Json;
    const char* Message;
  } cases[] = {
      {R"({"columns":[]})", "No headers in packet for \"book\""},
      {R"({"properties":{}})", "No columns in packet for \"book\""},
      {R"({"properties":{"type":"Snapshot"},"columns":[]})", "Unknown packet type \"Snapshot\""},
      {R"({"properties":{},"columns":["SECID","NOPE"]})", "Field \"NOPE\" not found in \"book\""},
      {R"({"properties":{},"columns":["SECID","QTY"],"data":[]})", "\"Not enough primary key columns in packet\""},
      {R"({"properties":{},"columns":["SECID","PRICE"]})", "No records in packet for \"book\""},
      {R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A"]]})",
       "Record value array length does not match Column count"},
      {R"({"properties":{},"columns":["SECID","PRICE"],"data":[[null,1]]})", "Primary key \"SECID\" cannot be null"},
      {R"({"properties":{"seqnum":1e30},"columns":[],"data":[]})", "Invalid sequence number 1e30 in packet for \"book\""},
      {R"({"properties":{"seqnum":9223372036854775808},"columns":[],"data":[]})",
       "Invalid sequence number 9223372036854775808 in packet for \"book\""},
      {R"({"properties":{"seqnum":18446744073709551615},"columns":[],"data":[]})",
       "Invalid sequence number 18446744073709551615 in packet for \"book\""},
      {R"({"properties":{"seqnum":"x"},"columns":[],"data":[]})", "Invalid sequence number x in packet for \"book\""},
      {R"({"properties":{"timestamp":-1e300},"columns":[],"data":[]})", "Invalid timestamp -1e300 in packet for \"book\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    try {
      TZelkorParser::Parse(fx.Source, std::string(c.Json));
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_EQ(e.Message, c.Message);
    }
  }
  EXPECT_THROW(TZelkorParser::Parse(fx.Source, std::string("{bad")), ESuperObjectError);
  for (auto [text, seq] : {std::pair{"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"-5", -5LL}}) {
    auto p = TZelkorParser::Parse(fx.Source, "{\"properties\":{\"seqnum\":" + std::string(text) +
                                                 "},\"columns\":[\"SECID\",\"PRICE\"],\"data\":[]}");
    EXPECT_EQ(p->GetSeqNumber().AsInt64(), seq) << text;
  }
  EXPECT_THROW(TZelkorParser::Parse(nullptr, std::string("{}")), EParserError);
}

namespace {

// A packet's cells as text: type, then the value (fixed-point as unscaled value and scale), or the
// error the parse raised.
std::string CellsOf(const std::function<IRef<IZelkorPacket>()>& parse) {
  try {
    std::string s;
    IRef<IZelkorPacket> p = parse();
    for (const auto& r : p->GetRecords()) {
      for (size_t c = 0; c < r.size(); ++c) {
        const Variant& v = r[c];
        s += std::to_string(int(v.VType())) + ":";
        if (!v.IsNull() && v.VType() != varError) {
          if (p->GetColumns()[c]->Domain() == zlkd_Fixed) s += FixedText(v);
          else if (v.VType() == varDouble || v.VType() == varDate) s += std::to_string(v.AsDouble()) + "/" + std::to_string(std::hash<double>()(v.AsDouble()));
          else s += v.AsString();
        }
        s += ",";
      }
      s += ";";
    }
    return s;
  } catch (const Exception& e) {
    return "error " + e.Message;
  }
}

// The text path's outcome beside the tree's, on every kernel, twice (the second time into the record
// storage of the first).
void ExpectTextPathAsTree(const Fixture& fx, const std::string& body, bool error) {
  const std::string before = TZelkorParser::PacketKernel();
  for (const std::string& kernel : TZelkorParser::PacketKernels()) {
    ASSERT_TRUE(TZelkorParser::SelectPacketKernel(kernel));
    SCOPED_TRACE(kernel + " " + body);
    std::string tree = CellsOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(body)); });
    for (int round = 0; round < 2; ++round) {
      std::string text = CellsOf([&] { return TZelkorParser::Parse(fx.Source, body); });
      EXPECT_EQ(text, tree);
      EXPECT_EQ(text.rfind("error", 0) == 0, error) << text;
    }
  }
  TZelkorParser::SelectPacketKernel(before);
}

} // namespace

// Every simdjson kernel the processor runs reads packets as the JSON tree does, errors included; the
// packets come one after another in different shapes, so each reuses the record storage of the last.
TEST(ZelkorParser, TextPathKernelsAgreeWithTheTree) {
  Fixture fx;
  const char* bodies[] = {
      R"({"properties":{},"columns":["SECID","PRICE","QTY","RATE"],"data":[["A",1,2,3],["B",-1.5,-7,2.5e3]]})",
      R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A",1],["B",2],["C",3]]})",
      R"({"properties":{},"columns":["SECID","PRICE","QTY","RATE"],"data":[["A",0,-0,1E2],["B",1e-2,3.0,0.1]]})",
      R"({"properties":{},"columns":["SECID","QTY","RATE","PRICE"],"data":[["A",9223372036854775807,-9223372036854775808,1]]})",
      R"({"properties":{},"columns":["SECID","QTY","RATE","PRICE"],"data":[["A",9223372036854775808,18446744073709551616,2]]})",
      R"({"properties":{},"columns":["SECID","PRICE","QTY"],"data":[["A",01,2]]})",
      R"({"properties":{},"columns":["SECID","PRICE","QTY"],"data":[["A",1,-]]})",
      R"({"properties":{},"columns":["SECID","PRICE","OK","DAY","WHEN"],"data":[["A",1,true,"2026-12-17","2026-12-17 10:00:01"]]})",
      R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A\u00e9\"",1],["",2]]})",
      R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A",1]],"x":1})",
      R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A",1] ]} x)",
  };
  const std::string before = TZelkorParser::PacketKernel();
  for (const std::string& kernel : TZelkorParser::PacketKernels()) {
    SCOPED_TRACE(kernel);
    ASSERT_TRUE(TZelkorParser::SelectPacketKernel(kernel));
    EXPECT_EQ(TZelkorParser::PacketKernel(), kernel);
    for (const char* body : bodies) {
      SCOPED_TRACE(body);
      std::string text = CellsOf([&] { return TZelkorParser::Parse(fx.Source, std::string(body)); });
      std::string tree = CellsOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(body)); });
      EXPECT_EQ(text, tree);
    }
  }
  EXPECT_FALSE(TZelkorParser::SelectPacketKernel("no such kernel"));
  TZelkorParser::SelectPacketKernel(before);
}

// The text path shares the value of a text its column had in one of the last rows, and reads plain
// decimals from their digits alone: both must give what the tree gives, on every kernel. Fixed-point
// cells are compared by unscaled value and scale, so a dropped or kept trailing zero shows.
TEST(ZelkorParser, TextPathRepeatedTextsAndDecimalsAgreeWithTheTree) {
  Fixture fx;
  const std::string longText(40, 'x');
  const std::string bodies[] = {
      // sides that alternate, codes that repeat, more distinct texts than a column keeps
      R"({"properties":{},"columns":["SECID","PRICE","WHEN"],"data":[["A",1,"B"],["A",2,"S"],["A",3,"B"],)"
      R"(["B",4,"S"],["C",5,"B"],["D",6,"S"],["E",7,"B"],["A",8,"S"],["B",9,"B"]]})",
      // the same text in columns of other domains, escaped and plain forms of one text, an empty text
      R"({"properties":{},"columns":["SECID","PRICE","DAY","WHEN"],"data":[)"
      R"(["2026-12-17",1,"2026-12-17","2026-12-17 10:00:01"],["2026-12-17",2,"2026-12-17","2026-12-17 10:00:01"],)"
      R"(["\u0041",3,"2026-12-18","2026-12-17 10:00:02"],["A",4,"2026-12-18","x"],["\u0041",5,"","x"],["",6,"",""]]})",
      // times of one day and of others, times and dates that are no times, a day before the epoch
      R"({"properties":{},"columns":["SECID","PRICE","WHEN"],"data":[["A",1,"2026-12-17 10:00:01"],)"
      R"(["A",2,"2026-12-17T23:59:59"],["A",3,"2026-12-17t00:00:00"],["A",4,"2026-12-18 10:00:01"],)"
      R"(["A",5,"2026-02-30 10:00:00"],["A",6,"2026-12-17 24:00:00"],["A",7,"2026-12-17 10:60:00"],)"
      R"(["A",8,"1899-12-29 10:00:00"],["A",9,"0001-01-01 00:00:00"],["A",10,"2026-12-17 10:00:01Z"],)"
      R"(["A",11,"2026-12-17 1:00:01"],["A",12," 2026-12-17 10:00:01"],["A",13,"2026-12-17 10:00"],)"
      R"(["A",14,"2026-13-01 10:00:00"],["A",15,"2026-12-17 10:00:0x"],["A",16,"2026-12-18 10:00:02"]]})",
      // texts too long to keep, repeated
      R"({"properties":{},"columns":["SECID","PRICE"],"data":[[")" + longText + R"(",1],[")" + longText +
          R"(",2],[")" + longText + R"(x",3]]})",
      // decimals: trailing zeros, zeros before the digits, more digits than a double keeps, negative
      // zero, exponents, a fraction far longer than any double
      R"({"properties":{},"columns":["SECID","PRICE","RATE"],"data":[["A",1.50,1.50],["B",0.000000000000001,0.5],)"
      R"(["C",-0.0,-0.0],["D",1234567890.123456789,1.5],["E",99999999999999999999.5,2.5],["F",1.5e2,1.5E-2],)"
      R"(["G",123456789012345.6,3.5],["H",0.)" + std::string(320, '0') + R"(1,1],["I",-12.340,-12.340]]})",
  };
  const std::string before = TZelkorParser::PacketKernel();
  for (const std::string& kernel : TZelkorParser::PacketKernels()) {
    SCOPED_TRACE(kernel);
    ASSERT_TRUE(TZelkorParser::SelectPacketKernel(kernel));
    for (int round = 0; round < 2; ++round) // the second round reads into the storage of the first
      for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        std::string text = CellsOf([&] { return TZelkorParser::Parse(fx.Source, body); });
        std::string tree = CellsOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(body)); });
        EXPECT_EQ(text, tree);
        EXPECT_EQ(text.find("error"), std::string::npos) << text;
      }
  }
  // numbers that are no plain decimals are judged as before: the same error on both paths
  for (const std::string& kernel : TZelkorParser::PacketKernels()) {
    ASSERT_TRUE(TZelkorParser::SelectPacketKernel(kernel));
    for (const char* number : {"1.2.3", "1.", "-", "01", "01.5", "-01", "1.5.", "--1", "1e", "+1", ".5", "1x", "-.5",
                               "0x10", "1.5e", "00"})
      for (const char* column : {"PRICE", "QTY"}) {
        std::string body = R"({"properties":{},"columns":["SECID","PRICE","QTY"],"data":[["A",1,2],)";
        body += std::string(R"(["B",)") + (column == std::string("PRICE") ? number : "3") + "," +
                (column == std::string("QTY") ? number : "4") + "]]}";
        SCOPED_TRACE(kernel + " " + body);
        std::string text = CellsOf([&] { return TZelkorParser::Parse(fx.Source, body); });
        std::string tree = CellsOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(body)); });
        EXPECT_EQ(text, tree);
        EXPECT_EQ(text.rfind("error", 0), 0u) << text;
      }
  }
  // a repeated text is one shared string: the rows hold equal values
  auto p = TZelkorParser::Parse(fx.Source, bodies[0]);
  ASSERT_EQ(p->GetRecords().size(), 9u);
  EXPECT_EQ(p->GetRecords()[0][0].StringRef(), "A");
  EXPECT_EQ(p->GetRecords()[7][0].StringRef(), "A");
  EXPECT_EQ(p->GetRecords()[8][0].StringRef(), "B");
  TZelkorParser::SelectPacketKernel(before);
}

// Rows read straight from the text: escapes, white space, literals, every domain from texts and numbers,
// numbers at the edges of int64 and of exact doubles; each as the tree reads it.
TEST(ZelkorParser, PlainRowsAgreeWithTheTree) {
  Fixture fx;
  const std::string head = R"({"properties":{},"columns":["SECID","PRICE","QTY","RATE","OK","DAY","AT","WHEN"],"data":[)";
  const std::string rows[] = {
      // escapes of every kind, a surrogate pair, a NUL written as an escape, the same text escaped and not
      R"(["A\"\\\/\b\f\n\r\t",1,1,1,1,1,1,1],["\u0041\u00e9\u20AC\ud83d\ude00",2,2,2,2,2,2,2],["x\u0000y",3,3,3,3,3,3,3],)"
      R"(["\u0041",4,4,4,4,4,4,4],["A",5,5,5,5,5,5,5],["A\"\\\/\b\f\n\r\t",6,6,6,6,6,6,6])",
      // texts that begin with a kept text, escaped quotes and backslashes among them, and one of 16 bytes
      R"(["AB",1,1,1,1,1,1,1],["A",2,2,2,2,2,2,2],["AB",3,3,3,3,3,3,3],["A\"",4,4,4,4,4,4,4],["A\"B",5,5,5,5,5,5,5],)"
      R"(["A\"",6,6,6,6,6,6,6],["A\\",7,7,7,7,7,7,7],["A\\\"",8,8,8,8,8,8,8],["A\\",9,9,9,9,9,9,9],)"
      R"(["ABCDEFGHIJKLMN",10,1,1,1,1,1,1],["ABCDEFGHIJKLMNO",11,1,1,1,1,1,1],["ABCDEFGHIJKLMN",12,1,1,1,1,1,1])",
      // literals and nulls
      R"(["A",1,true,false,true,null,false,true],["B",2,null,null,false,true,null,null])",
      // texts into every domain, "null" among them
      R"(["A","101.250","7","2.5","Y","2026-12-17","10:15:30","2026-12-17T10:15:30Z"],)"
      R"(["B","x","12x","2,5","yes","no date","25:00","2026-12-17 10:15:30"],)"
      R"(["null","null","null","null","null","null","null","null"])",
      // numbers into every domain, negative zero, a number as the key text
      R"([12,1.5,1.5,1.5,1,20261217,1.5,0],[-0,-0,-0,-0,-0,-0,-0,-0],[-1.5e2,-0.0,1E2,2.5E+3,0,1,2,3])",
      // int64's edges and past them, 19 and 20 digits
      R"(["A",9223372036854775807,9223372036854775807,-9223372036854775808,9223372036854775807,1,1,1],)"
      R"(["B",9223372036854775808,-9223372036854775809,9223372036854775808,1,1,1,1],)"
      R"(["C",1234567890123456789,12345678901234567890,99999999999999999999,1,1,1,1])",
      // decimals around 15 significant digits, 2^53 and 22 fraction digits; exponents
      R"(["A",123456789012345.6,0.1234567890123456,9007199254740993.5,1,1,1,1],)"
      R"(["B",1.0000000000000000,1.000000000000000,0.0000000000000000000001,1,1,1,1],)"
      R"(["C",0.00000000000000000000001,9007199254740992.0,0.12345678901234567890123,1,1,1,1],)"
      R"(["D",1.5e300,1e-5,-1.25e-2,1,1,1,1],["E",4.9e-320,1.7976931348623157e308,-4.9e-324,1,1,1,1])",
      // decimals that simdjson's own reading misplaces: every domain reads them from their text
      R"(["A",0.34444444444444444444,0.34444444444444444444,0.34444444444444444444,1,1,1,1],)"
      R"(["B",-0.34444444444444444444,12.344444444444444444444,-0.34444444444444444444,1,1,1,1])",
      // values past the columns, of every kind
      R"(["A",1,1,1,1,1,1,1,"x\n",-2.5e3,true,null,false],["B",2,2,2,2,2,2,2,[1,{"a":2}]])",
      // times with zones, into the previous or next day; zones the reader judges (no minutes, out of range)
      R"(["A",1,1,1,1,1,1,"2026-12-17T10:15:30+03:00"],["B",2,1,1,1,1,1,"2026-12-17T01:15:30+03:00"],)"
      R"(["C",3,1,1,1,1,1,"2026-12-17T22:15:30-05:30"],["D",4,1,1,1,1,1,"2026-12-17 10:15:30Z"],)"
      R"(["E",5,1,1,1,1,1,"2026-12-31T23:59:59-14:00"],["F",6,1,1,1,1,1,"1899-12-30T00:00:00+00:01"],)"
      R"(["G",7,1,1,1,1,1,"1899-12-29T23:00:00-01:00"],["H",8,1,1,1,1,1,"2026-12-17T10:15:30z"],)"
      R"(["I",9,1,1,1,1,1,"2026-12-17T10:15:30+24:00"],["J",10,1,1,1,1,1,"2026-12-17T10:15:30+03:60"],)"
      R"(["K",11,1,1,1,1,1,"2026-12-17T10:15:30+03"],["L",12,1,1,1,1,1,"2026-12-17T10:15:30+0300"],)"
      R"(["M",13,1,1,1,1,1,"2026-12-17T10:15:30+03:0x"],["N",14,1,1,1,1,1,"2026-12-17T10:15:30 +03:00"],)"
      R"(["O",15,1,1,1,1,1,"2026-12-17T10:15:30.250+03:00"],["P",16,1,1,1,1,1,"0001-01-01T00:00:00+03:00"],)"
      // the same time in a run of rows, one apart from it, and again
      R"(["Q",17,1,1,1,1,1,"2026-12-17T10:15:30+03:00"],["R",18,1,1,1,1,1,"2026-12-17T10:15:30+03:00"],)"
      R"(["S",19,1,1,1,1,1,"2026-12-17T10:15:31+03:00"],["T",20,1,1,1,1,1,"2026-12-17T10:15:30+03:00"],)"
      R"(["U",21,1,1,1,1,1,"2026-12-17T10:15:30+03:00 "],["V",22,1,1,1,1,1,"2026-12-17T10:15:30+03:00"])",
      // doubles into the integer column, past int64 and at its edge
      R"(["A",1,1e30,1,1,1,1,1],["B",2,-1e30,1,1,1,1,1],["C",3,9223372036854775808.0,1,1,1,1,1],)"
      R"(["D",4,-9223372036854775808.0,1,1,1,1,1],["E",5,-9.3e18,1,1,1,1,1],["F",6,12.7,1,1,1,1,1])",
      // fixed pairs: negative, scale 0, unscaled at int64's edges, trailing zeros kept, scales past the range
      R"(["A",[10125,2],1,1,1,1,1,1],["B",[-10125,2],1,1,1,1,1,1],["C",[7,0],1,1,1,1,1,1],["D",[-0,3],1,1,1,1,1,1],)"
      R"(["E",[9223372036854775807,4],1,1,1,1,1,1],["F",[-9223372036854775808,18],1,1,1,1,1,1],)"
      R"(["G",[150000,4],1,1,1,1,1,1],["H",[1,-2],1,1,1,1,1,1],["I",[1,40000],1,1,1,1,1,1],)"
      R"(["J",[1,9223372036854775807],1,1,1,1,1,1],["K",[0,0],1,1,1,1,1,1])",
  };
  for (const std::string& r : rows)
    ExpectTextPathAsTree(fx, head + r + "]}", false);

  // pairs the row reader leaves to the tree, which reads them by its own rules: one value, three,
  // decimals, texts, past int64, a null, an array or an object as the scale
  const struct {
    const char* Pair;
    bool Error;
  } others[] = {{"[5]", false},         {"[1,2,3]", false}, {"[1.5,2]", false},      {"[\"101.5\",2]", false},
                {"[9223372036854775808,2]", true},      {"[1,null]", false},     {"[1,2.5]", false},
                {"[1e3,2]", false},     {"[1,\"2\"]", false}, {"[1,-9223372036854775809]", false},
                {"[1,[2]]", false},     {"[1,{}]", false}};
  for (const auto& o : others)
    ExpectTextPathAsTree(fx, R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A",[1,2]],["B",)" +
                                 std::string(o.Pair) + "]]}",
                         o.Error);
  // a number of over 300 characters sends the packet to the iterator path, which reads the pairs too
  const std::string longNumber = "1." + std::string(320, '5');
  for (const char* pair : {"[10125,2]", "[ -7 , 0 ]", "[9223372036854775807,4]", "[5]", "[1,2,3]", "[1.5,2]", "[1,null]"})
    ExpectTextPathAsTree(fx, R"({"properties":{},"columns":["SECID","PRICE","RATE"],"data":[["A",[1,2],)" + longNumber +
                                 R"(],["B",)" + pair + ",1]]}",
                         false);
  for (const char* pair : {"[]", "[null,2]", "[[1],2]", "[9223372036854775808,2]"})
    ExpectTextPathAsTree(fx, R"({"properties":{},"columns":["SECID","PRICE","RATE"],"data":[["A",[1,2],)" + longNumber +
                                 R"(],["B",)" + pair + ",1]]}",
                         true);
  // fixed pairs with white space inside, and a null cell of a fixed column outside the key
  ExpectTextPathAsTree(fx, R"({"properties":{},"columns":["SECID","PRICE","BID"],"data":[["A",[ 10125 , 2 ],null],)"
                           "[\"B\",[\n\t-150,\r\n3\n],[1,0]],[\"C\",[0,2] ,[-9223372036854775808 ,0 ]]]}",
                       false);
  // white space wherever JSON allows it
  ExpectTextPathAsTree(fx, " {\n\"properties\" : { } ,\t\"columns\" : [ \"SECID\" , \"PRICE\" ] ,\r\n\"data\" :"
                           " [ [ \"A\" , 1 ] ,\n\t[\"B\",\r\n 2 ] , [ \"C\",3] ] \n} \n",
                       false);
  // an array value in one row sends the whole packet to the iterator path, long decimals and all
  ExpectTextPathAsTree(fx, head + R"(["A",1,1,0.34444444444444444444,1,1,1,1],["B",[10125,2],1,1,1,1,1,1]]})", false);
  // members after the records, and others, go to the tree
  ExpectTextPathAsTree(fx, R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A",1]],"more":[1]})", false);
  ExpectTextPathAsTree(fx, R"({"properties":{},"more":{"a":[1]},"columns":["SECID","PRICE"],"data":[["A",1]]})", false);
}

// Whatever the row reader does not take ends as the tree ends it: with the same error.
TEST(ZelkorParser, PlainRowsErrorsAgreeWithTheTree) {
  Fixture fx;
  const std::string head = R"({"properties":{},"columns":["SECID","PRICE","QTY"],"data":[)";
  const std::string bad[] = {
      R"(["A",1,truex]]})",      R"(["A",1,nul]]})",         R"(["A",1,2,]]})",        R"([,"A",1,2]]})",
      R"(["A" 1,2]]})",          R"(["A",1,2],]})",          R"(["A",1,2]})",          R"(["A",1,2]])",
      R"(["A",1,2]]}})",         R"(["A",1,2]]} x)",         R"(["A\x",1,2]]})",       R"(["\ud800",1,2]]})",
      R"(["\udc00",1,2]]})",     R"(["\ud800\u0041",1,2]]})", R"(["\u12",1,2]]})",      R"(["A",1,{}]]})",
      R"(["A",1]]})",            R"([]]})",                  R"([null,1,2]]})",        R"(["A",null,2]]})",
      R"(["A",1,2],"B"]})",      R"(["A",1,2],[)",           R"(["A",1,2)",            R"(["A)",
      R"(["A",1,2],["B",1,2,[1,]]]})", R"(["A",1,2],["B",1,2,"x)", R"(["A",1e400,2]]})", R"(["A",1,-1e400]]})",
      R"(["A",1,2],["B",[1,2],3,1x]]})",
      // malformed fixed pairs: none, nested, null or texts inside, bad syntax, a pair in an integer column
      R"(["A",[],2]]})",         R"(["A",[[1],2],2]]})",     R"(["A",[null,2],2]]})",  R"(["A",["x",2],2]]})",
      R"(["A",[1,2,],2]]})",     R"(["A",[1 2],2]]})",       R"(["A",[,1],2]]})",      R"(["A",[1,2],[1,2]]]})",
      R"(["A",[01,2],2]]})",     R"(["A",[1,02],2]]})",      R"(["A",[1,2x],2]]})",    R"(["A",[1,2],2],["B",[1,2)",
      R"(["A",[1e400,2],2]]})",
  };
  for (const std::string& b : bad)
    ExpectTextPathAsTree(fx, head + b, true);
  // a property that fails to convert, and an error in the text after it: the tree's error comes first
  ExpectTextPathAsTree(fx, R"({"properties":{"timestamp":170000000000000000},"columns":["SECID","PRICE"],"data":[["A",nu]]})", true);
  ExpectTextPathAsTree(fx, R"({"properties":{"timestamp":170000000000000000},"columns":["SECID","PRICE"],"data":[["A",1]]})", true);
  // members the text path would skip unchecked
  ExpectTextPathAsTree(fx, R"({"properties":{},"more":[1,,2],"columns":["SECID","PRICE"],"data":[["A",1]]})", true);
  ExpectTextPathAsTree(fx, R"({"properties":{},"columns":["SECID","PRICE"],"data":[["A",[1,]]]})", true);
  // bytes JSON does not allow in strings, and a NUL in the text
  for (std::string b : {std::string("[\"A\x01\",1,2]]}"), std::string("[\"A\xff\",1,2]]}"), std::string("[\"A\",1,2]]}\0", 12),
                        std::string("[\"A\",1\0,2]]}", 12)})
    ExpectTextPathAsTree(fx, head + b, true);
}

// Record storage goes from packet to packet whatever their shapes; a packet that is kept, and cells
// copied out of one, keep their values while others reuse storage.
TEST(ZelkorParser, RecycledRecordStorageAcrossShapes) {
  Fixture fx;
  auto body = [](int rows, int width, const char* code) {
    static const char* columns[] = {"\"SECID\"", "\"PRICE\"", "\"QTY\"", "\"RATE\"", "\"WHEN\""};
    std::string s = R"({"properties":{},"columns":[)";
    for (int c = 0; c < width; ++c)
      s += std::string(c ? "," : "") + columns[c];
    s += R"(],"data":[)";
    for (int r = 0; r < rows; ++r) {
      s += r ? ",[" : "[";
      std::string cells[] = {"\"" + std::string(code) + "\"", std::to_string(r) + ".25", std::to_string(r * 3),
                             std::to_string(r) + ".5", "\"2026-12-17 10:00:0" + std::to_string(r % 10) + "\""};
      for (int c = 0; c < width; ++c)
        s += (c ? "," : "") + cells[c];
      s += "]";
    }
    return s + "]}";
  };
  // the last one as wide as another, with other kinds of values in its columns
  const std::string bodies[] = {body(50, 5, "WIDE"), body(3, 2, "NARROW"),  body(200, 3, "LONGER"),
                                body(1, 5, "ONE"),   body(0, 2, "NONE"),
                                R"({"properties":{},"columns":["PRICE","SECID"],"data":[[1.5,"X"],["2","Y"]]})"};
  std::vector<IRef<IZelkorPacket>> kept;
  std::vector<Variant> copied;
  for (int round = 0; round < 6; ++round)
    for (const std::string& b : bodies) {
      SCOPED_TRACE(b.substr(0, 120));
      std::string tree = CellsOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(b)); });
      IRef<IZelkorPacket> p = TZelkorParser::Parse(fx.Source, b);
      EXPECT_EQ(CellsOf([&] { return p; }), tree);
      if (!p->GetRecords().empty()) copied.push_back(p->GetRecords().back()[0]);
      if (round % 2 == 0) kept.push_back(p); // the others go back at once, and come back for the next
    }
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string& b = bodies[i % std::size(bodies)];
    std::string tree = CellsOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(b)); });
    EXPECT_EQ(CellsOf([&] { return kept[i]; }), tree);
  }
  kept.clear();
  for (const std::string& b : bodies)
    TZelkorParser::Parse(fx.Source, b);
  const char* codes[] = {"WIDE", "NARROW", "LONGER", "ONE", "2"};
  for (size_t i = 0; i < copied.size(); ++i)
    EXPECT_EQ(copied[i].AsString(), codes[i % 5]);
}

namespace {

// A packet's properties and columns as text, times to the second (defaults are "now"), or the error.
std::string HeadOf(const std::function<IRef<IZelkorPacket>()>& parse) {
  try {
    IRef<IZelkorPacket> p = parse();
    auto* packet = dynamic_cast<TZelkorPacket*>(p.get());
    auto secs = [](TDateTime t) { return std::to_string(int64_t(std::floor(t * 86400.0))); };
    std::string s = std::to_string(int(p->GetSeqNumber().VType())) + ":" + p->GetSeqNumber().AsString() + " " +
                    std::to_string(int(p->GetProcessAs())) + " " + secs(p->GetTimeStamp()) + " " +
                    secs(packet->Published()) + " " + secs(p->GetExpiresAt());
    for (const std::string& h : p->GetHeaders())
      s += " [" + h + "]";
    for (const TZelkorField* f : p->GetColumns())
      s += " " + f->Name();
    return s;
  } catch (const Exception& e) {
    return "error " + e.Message;
  }
}

} // namespace

// Properties and columns read by the text path as the tree reads them, every kind of member among them.
TEST(ZelkorParser, TextPathHeadsAgreeWithTheTree) {
  Fixture fx;
  const char* heads[] = {
      R"("properties":{"seqnum":42,"type":"update","timestamp":1700000000999,"published":-1500,"expires":"2030-01-01T00:00:00Z"})",
      R"("properties":{"type":"updates","board":"KBMN","n\u0061me":"a\"b","expires":"no date"})",
      R"("properties":{"type":"removal","seqnum":-9223372036854775808,"published":0})",
      R"("properties":{"type":"snapshot","depth":[1,2],"flag":true,"nothing":null,"count":5,"rate":1.50})",
      R"("properties":{"seqnum":1,"seqnum":2,"board":"A","board":"B"})",
      R"("properties":{"seqnum":5.0})",       R"("properties":{"seqnum":"42"})",     R"("properties":{"seqnum":1e30})",
      R"("properties":{"seqnum":null})",      R"("properties":{"timestamp":1.5})",  R"("properties":{"type":"Snapshot"})",
      R"("properties":{"type":5})",           R"("properties":{"expires":5})",      R"("properties":{"expires":null})",
      R"("properties":{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})",
      R"("properties":{"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7","h":"8","i":"9"})",
      R"("properties":[])",                   R"("properties":{"seqnum":01})",
  };
  const char* columns[] = {
      R"("columns":["SECID","PRICE"])", R"("columns":["secid","Price","QTY","qty"])", R"("columns":["PRICE","S\u0045CID"])",
      R"("columns":["SECID"])",         R"("columns":["SECID","PRICE","NOPE"])",    R"("columns":["SECID","PRICE",1])",
      R"("columns":{})",                R"("columns":["SECID","PRICE",null])",
  };
  const std::string before = TZelkorParser::PacketKernel();
  for (const std::string& kernel : TZelkorParser::PacketKernels()) {
    ASSERT_TRUE(TZelkorParser::SelectPacketKernel(kernel));
    for (const char* h : heads)
      for (const char* c : columns) {
        std::string body = std::string("{") + h + "," + c + R"(,"data":[]})";
        SCOPED_TRACE(kernel + " " + body);
        std::string tree = HeadOf([&] { return TZelkorParser::Default().ParseJson(fx.Source, *SOParse(body)); });
        EXPECT_EQ(HeadOf([&] { return TZelkorParser::Parse(fx.Source, body); }), tree);
      }
  }
  TZelkorParser::SelectPacketKernel(before);
}
