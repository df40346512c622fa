/*
 * Checks TXlTableExporter by comparing its output byte for byte with streams built by hand. A
 * stream is an eight-byte table header with the row and column counts, then blocks of a two-byte
 * kind, a two-byte data size and the cells, with numbers low byte first. Bytes, Double and Table
 * build the expected side, Export runs the exporter over a small test table, and PyDecode has a
 * separate reader turn the same bytes into JSON as a cross-check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "RtdTestTable.h"
#include "export/XlTable.h"
#include "platform/json/SuperObject.h"

namespace {

// Takes ints so that bytes above 127 need no cast; char(v) also undoes the sign extension of a
// listed char(0xD9), which arrives as -39 where char is signed.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b)
    s.push_back(char(v));
  return s;
}

std::string Double(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

std::string Table(int rows, int cols) {
  return Bytes({16, 0, 4, 0, rows & 255, rows >> 8, cols & 255, cols >> 8});
}

// Both ends of the range count: 10 to 19 gives ten data rows. The one-record tests pass 0 and -1
// to get their whole table.
std::string Export(TVekView* view, int32_t from, int32_t to, bool titles = false, bool pretty = false) {
  auto e = TVekExporter::Create<TXlTableExporter>(view);
  e->SetColumnNames(titles);
  e->SetPrettyNames(pretty);
  TMemoryStream s;
  e->SaveToStream(s, from, to);
  return StreamBytes(s);
}

// The Python test server's decoder, which reads the format on its own.
ISuperObject PyDecode(const std::string& bytes) {
  char path[] = "/tmp/xltableXXXXXX";
  int fd = mkstemp(path);
  if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return {};
  close(fd);
  std::string cmd = std::string("/usr/bin/python3 -c \"import json,sys; sys.path.insert(0,'") +
                    QUELLBAR_SOURCE_DIR +
                    "/platform/dde/tests'); import ddeserver; r,c,cells=ddeserver.decode_xltable(open('" +
                    path + "','rb').read()); print(json.dumps({'rows':r,'cols':c,'cells':cells}))\"";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  unlink(path);
  return SO(out);
}

} // namespace

TEST(XlTable, TheCellKindsOfOneRowEncodeByteForByte) {
  TRtdTestTable t({{"Flag", dtBoolean}, {"Num", dtDouble}, {"Nul", dtInt32}, {"Txt", dtAnsiString}}, false);
  t.Add({true, 2.5, Variant::MakeNull(), "ab"});
  // The text block's size is 3 because each text carries a length byte: 1 + 2 for ab. The null's
  // block holds a count of blank cells, here 1, instead of data.
  std::string expected = Table(1, 4) + Bytes({3, 0, 2, 0, 1, 0}) + Bytes({1, 0, 8, 0}) + Double(2.5) +
                         Bytes({5, 0, 2, 0, 1, 0}) + Bytes({2, 0, 3, 0, 2, 'a', 'b'});
  std::string got = Export(t.View, 0, -1);
  EXPECT_EQ(got, expected);
  auto py = PyDecode(got);
  ASSERT_TRUE(py);
  EXPECT_EQ(py->AsJSon(), R"({"rows":1,"cols":4,"cells":[true,2.5,null,"ab"]})");
}

TEST(XlTable, BlocksOfOneKindAreShared) {
  // Neighbouring cells of one kind go into a single block: three nulls become one blank block with
  // a count of 3, and x and yz share a text block of (1 + 1) + (1 + 2) = 5 bytes.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, TVekDataType>> Columns;
    std::vector<Variant> Row;
    std::string Cells;
  } cases[] = {
      {"three nulls",
       {{"A", dtInt32}, {"B", dtDouble}, {"C", dtAnsiString}},
       {Variant::MakeNull(), Variant::MakeNull(), Variant::MakeNull()},
       Bytes({5, 0, 2, 0, 3, 0})},
      {"one and two characters",
       {{"A", dtAnsiString}, {"B", dtAnsiString}},
       {"x", "yz"},
       Bytes({2, 0, 5, 0, 1, 'x', 2, 'y', 'z'})},
      {"an empty text is blank", {{"A", dtAnsiString}}, {""}, Bytes({5, 0, 2, 0, 1, 0})},
      {"two Booleans", {{"A", dtBoolean}, {"B", dtBoolean}}, {false, true}, Bytes({3, 0, 4, 0, 0, 0, 1, 0})},
      {"integers are floats",
       {{"A", dtInt64}, {"B", dtCurrency}},
       {(long long)7, Variant(0.5)},
       Bytes({1, 0, 16, 0}) + Double(7) + Double(0.5)},
      {"Cyrillic in code page 1251, unmappable as ?",
       {{"A", dtAnsiString}},
       {"Щи 中"},
       Bytes({2, 0, 5, 0, 4, char(0xD9), char(0xE8), ' ', '?'})},
  };
  for (auto& c : cases) {
    TRtdTestTable t(c.Columns, false);
    TVekRecord* r = t.Table->NewRow(false);
    for (size_t i = 0; i < c.Row.size(); ++i)
      if (!c.Row[i].IsNull()) r->SetValueN(c.Columns[i].first, c.Row[i]);
    t.Table->Records()->Add(r);
    EXPECT_EQ(Export(t.View, 0, -1), Table(1, int(c.Columns.size())) + c.Cells) << c.Name;
  }
}

TEST(XlTable, LongTextsAreCutAt255Characters) {
  TRtdTestTable t({{"A", dtMemoString}}, false);
  std::string text;
  // Ж takes two bytes in UTF-8 but one in code page 1251, so 600 input bytes are 300 characters
  // and the cut falls at 255. The block size is then 256, stored as 0, 1.
  for (int i = 0; i < 300; ++i)
    text += "Ж";
  t.Add({text});
  std::string got = Export(t.View, 0, -1);
  ASSERT_EQ(got.size(), 8u + 4 + 1 + 255);
  EXPECT_EQ(got.substr(8, 5), Bytes({2, 0, char(0), 1, char(255)}));
  EXPECT_EQ(got.substr(13), std::string(255, char(0xC6)));
}

TEST(XlTable, ZeroIsBlankOnlyInZeroEmptyColumns) {
  TRtdTestTable t({{"Z", dtDouble}, {"P", dtDouble}}, false);
  t.Column("Z")->SetAttributes(t.Column("Z")->Attributes().Include(caZeroEmpty));
  t.Add({0.0, 0.0});
  EXPECT_EQ(Export(t.View, 0, -1), Table(1, 2) + Bytes({5, 0, 2, 0, 1, 0}) + Bytes({1, 0, 8, 0}) + Double(0));
  TRtdTestTable n({{"F", dtDouble}}, false);
  n.Add({std::nan("")});
  std::string got = Export(n.View, 0, -1);
  double v;
  std::memcpy(&v, got.data() + 12, 8);
  EXPECT_TRUE(std::isnan(v)); // written as it is
}

TEST(XlTable, TitlesLeaveWithTheFirstDataRow) {
  TRtdTestTable t({{"Price", dtDouble}});
  t.Column("Price")->SetDisplayLabel("Цена");
  for (int i = 0; i < 30; ++i)
    t.Add({i, i * 1.5});
  std::string got = Export(t.View, 10, 19, true);
  EXPECT_EQ(got.substr(0, 8), Table(11, 2));
  auto py = PyDecode(got);
  ASSERT_TRUE(py);
  EXPECT_EQ(py->I("rows"), 11);
  auto cells = py->O("cells")->AsArray();
  // Cells run row by row, so 11 rows of 2 make 22: index 2 is the first data row's No, and 21 is
  // the last row's Price, 28.5.
  ASSERT_EQ(cells->Length(), 22);
  EXPECT_EQ(cells->GetS(0), "No");
  EXPECT_EQ(cells->GetS(1), "Price");
  EXPECT_EQ(cells->GetD(2), 10);
  EXPECT_EQ(cells->GetD(21), 19 * 1.5);
  std::string pretty = Export(t.View, 0, 0, true, true);
  EXPECT_NE(pretty.find(Utf8ToAnsi("Цена").Bytes()), std::string::npos);

  // captions alone: a table of one row, the titles only
  auto e = TVekExporter::Create<TXlTableExporter>(t.View);
  e->SetColumnNames(true);
  TMemoryStream s;
  e->SaveCaptions(s);
  EXPECT_EQ(StreamBytes(s), Table(1, 2) + Bytes({2, 0, 9, 0, 2, 'N', 'o', 5, 'P', 'r', 'i', 'c', 'e'}));
}

TEST(XlTable, BlocksSplitBeforePassing65535Bytes) {
  std::vector<std::pair<std::string, TVekDataType>> cols;
  for (int i = 0; i < 240; ++i) {
    // The letters repeat every 26 columns; the three digits added next keep the names unique. Each
    // title has 253 characters, so with length bytes the titles take 240 * 254 = 60960 bytes and
    // the texts 240 * 256 = 61440, too much for one block.
    std::string name(250, char('A' + i % 26));
    name += std::to_string(1000 + i).substr(1);
    cols.push_back({name.substr(0, 255), dtAnsiString});
  }
  TRtdTestTable t(cols, false);
  TVekRecord* r = t.Table->NewRow(false);
  for (int i = 0; i < 240; ++i)
    r->SetValueN(cols[size_t(i)].first, std::string(255, char('a' + i % 26)));
  t.Table->Records()->Add(r);
  std::string got = Export(t.View, 0, -1, true);
  size_t p = 8, blocks = 0;
  // Walks from block to block by the stored sizes; landing exactly on the end shows that no size
  // wrapped round its 16 bits.
  while (p + 4 <= got.size()) {
    uint16_t size = uint16_t(uint8_t(got[p + 2]) | uint8_t(got[p + 3]) << 8);
    EXPECT_EQ(got[p], 2);
    p += 4 + size;
    ++blocks;
  }
  EXPECT_EQ(p, got.size());
  EXPECT_GE(blocks, 2u);
  auto py = PyDecode(got);
  ASSERT_TRUE(py);
  auto cells = py->O("cells")->AsArray();
  ASSERT_EQ(cells->Length(), 480);
  EXPECT_EQ(cells->GetS(479), std::string(255, char('a' + 239 % 26)));
}
