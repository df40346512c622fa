// The packet parser's text path, one copy per simdjson kernel: simdjson checks the body and reads its
// properties and columns; the rows are read from the text by ZelkorReadPlainRows, or, where it leaves
// them, from simdjson's on-demand iterator straight into variants, so a large packet builds no JSON tree. The including
// unit defines QUELLBAR_PACKET_KERNEL (the member it defines) and includes simdjson.h first.
#include "streaming/Zelkor.Data.h"
#include "streaming/Zelkor.DataConvert.h"
#include "streaming/Zelkor.PacketCells.h"
#include "streaming/Zelkor.PacketRows.h"

#include <cstring>
#include <iterator>

namespace {

using namespace simdjson;

// The body needs the tree path: for its shape, or for an error, which the tree reports as it finds it.
struct TGeneralPath {};

[[noreturn, gnu::noinline, gnu::cold]] void Fail(error_code) {
  throw TGeneralPath{};
}

template <class T> T Get(T v) { return v; }
template <class T> [[gnu::always_inline]] inline T Get(simdjson_result<T>&& r) {
  T v;
  if (auto e = std::move(r).get(v)) [[unlikely]]
    Fail(e);
  return v;
}

std::string_view TrimToken(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

[[gnu::always_inline]] inline Variant ReadValue(ondemand::value v, const TZelkorField& f, TTextCache& cache) {
  switch (Get(v.type())) {
  case ondemand::json_type::null:
    if (!Get(v.is_null())) throw TGeneralPath{};
    if (f.IsPrimary()) ZelkorNullPrimary(f);
    return Null();
  case ondemand::json_type::boolean: return Variant(Get(v.get_bool()));
  case ondemand::json_type::number: {
    std::string_view text = TrimToken(Get(v.raw_json_token()));
    // A plain JSON number (-?(0|[1-9][0-9]*)(.[0-9]+)?, no exponent) is read here in one pass; any
    // other text goes to simdjson's reading, which also judges it.
    size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0, first = i;
    uint64_t whole = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      whole = whole * 10 + uint64_t(text[i++] - '0');
    size_t digits = i - first;
    bool plain = digits > 0 && (text[first] != '0' || digits == 1);
    bool point = plain && i < text.size() && text[i] == '.';
    if (point) {
      size_t fraction = ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
      plain = i > fraction;
    }
    plain = plain && i == text.size();
    if (plain && !point && digits <= 18) {
      int64_t n = first ? -int64_t(whole) : int64_t(whole);
      // the tree gives the integer's own text ("-0" is "0")
      return ZelkorNumberToValue(n == 0 ? std::string_view("0") : text, true, n, double(n), f.Domain());
    }
    if (plain && point && f.Domain() == zlkd_Fixed && text.size() <= 300) {
      // a plain decimal well inside the double's range: its digits alone give the value
      TFixed x;
      if (ZelkorFixedOfText(text, x) == zlkf_Done) return Variant(x);
    }
    bool integral = text.find_first_of(".eE") == std::string_view::npos; // no fraction or exponent
    if (integral) {
      int64_t n = 0;
      if (v.get_int64().get(n) == SUCCESS)
        return ZelkorNumberToValue(n == 0 ? std::string_view("0") : text, true, n, double(n), f.Domain());
      // past int64: read as a double below (a failed read leaves the value where it was)
    }
    Get(v.get_double()); // judges the number, as the tree does; its value comes from the text
    return ZelkorNumberToValue(text, false, 0, TreeDouble(text), f.Domain());
  }
  case ondemand::json_type::string: {
    // the raw token with its quotes and escapes: equal tokens are equal texts
    std::string_view raw = TrimToken(Get(v.raw_json_token()));
    Variant value;
    if (cache.Take(raw, value)) return value;
    std::string_view text = Get(v.get_string());
    TDateTime t;
    if (f.Domain() == zlkd_DateTime && PlainDateTime(text, cache, t)) value = Variant::FromDate(t);
    else value = ZelkorStringToValue(text, f.Domain());
    cache.Add(raw, value);
    return value;
  }
  case ondemand::json_type::array: {
    if (f.Domain() != zlkd_Fixed || f.IsArray()) throw TGeneralPath{};
    // [unscaled, scale] of two integers; any other array goes to the tree
    int64_t pair[2];
    size_t k = 0;
    for (auto item : Get(v.get_array())) {
      ondemand::value e = Get(std::move(item));
      if (k == 2 || Get(e.type()) != ondemand::json_type::number) throw TGeneralPath{};
      if (TrimToken(Get(e.raw_json_token())).find_first_of(".eE") != std::string_view::npos) throw TGeneralPath{};
      pair[k++] = Get(e.get_int64());
    }
    if (k != 2) throw TGeneralPath{};
    return Variant(ZelkorFixedPair(pair[0], pair[1]));
  }
  default: throw TGeneralPath{}; // objects
  }
}

} // namespace

IRef<IZelkorPacket> TZelkorParser::QUELLBAR_PACKET_KERNEL(const TZelkorSource& Target, std::string_view Text) const {
  thread_local ondemand::parser parser;
  thread_local std::string buffer; // reused, so a large body is not a fresh allocation each time
  try {
    if (buffer.size() < Text.size() + SIMDJSON_PADDING) buffer.resize(Text.size() + SIMDJSON_PADDING);
    std::copy(Text.begin(), Text.end(), buffer.begin());
    buffer[Text.size()] = '\0'; // the row reader's stop
    const char* end = buffer.data() + Text.size();
    padded_string_view padded(buffer.data(), Text.size(), buffer.size());
    ondemand::document doc = Get(parser.iterate(padded));
    ondemand::object root = Get(doc.get_object());
    IRef<TZelkorPacket> packet(new TZelkorPacket);

    // ParseHeaders and ParseColumns of the default steps, for the members they take as they are
    // (texts, integers, known fields); anything else goes to the tree path.
    auto readHeaders = [&](ondemand::object properties) {
      TZelkorPacket& P = *packet;
      TDateTime now = Now();
      P.fPublished = now;
      P.fTimeStamp = now;
      P.fExpiresAt = now + 1;
      std::string_view seen[8]; // a repeated name: the tree keeps the last
      size_t names = 0;
      for (auto member : properties) {
        ondemand::field f = Get(std::move(member));
        std::string_view name = Get(f.unescaped_key());
        for (size_t i = 0; i < names; ++i)
          if (seen[i] == name) throw TGeneralPath{};
        if (names == std::size(seen)) throw TGeneralPath{};
        seen[names++] = name;
        ondemand::value v = f.value();
        ondemand::json_type type = Get(v.type());
        if (name == "seqnum" || name == "published" || name == "timestamp") {
          if (type != ondemand::json_type::number) throw TGeneralPath{};
          int64_t n = Get(v.get_int64()); // integers in range alone
          if (name == "seqnum") P.fSeqNumber = Variant(n);
          else (name == "published" ? P.fPublished : P.fTimeStamp) = UTCToLocal(UnixToDateTime(n / 1000));
          continue;
        }
        if (type != ondemand::json_type::string) throw TGeneralPath{};
        std::string_view text = Get(v.get_string());
        if (name == "type") {
          if (text == "snapshot") P.fProcessAs = zlkr_Snapshot;
          else if (text == "updates" || text == "update") P.fProcessAs = zlkr_Updates;
          else if (text == "removal") P.fProcessAs = zlkr_Removal;
          else throw TGeneralPath{};
        } else if (name == "expires") {
          TDateTime t;
          if (TryISO8601ToDate(text, t, false)) P.fExpiresAt = t;
        } else {
          std::string header;
          header.reserve(name.size() + 1 + text.size());
          header.append(name).append(1, '=').append(text);
          P.fHeaders.push_back(std::move(header));
        }
      }
    };
    auto readColumns = [&](ondemand::array names) {
      int primary = 0;
      for (auto item : names) {
        ondemand::value v = Get(std::move(item));
        if (Get(v.type()) != ondemand::json_type::string) throw TGeneralPath{};
        const TZelkorField* f = Target.Fields().Find(Get(v.get_string()));
        if (!f) throw TGeneralPath{};
        packet->fColumns.push_back(f);
        if (f->IsPrimary()) ++primary;
      }
      if (primary != Target.PrimaryKeyCount()) throw TGeneralPath{};
    };

    int stage = 0; // 1 properties, 2 columns, 3 data
    for (auto member : root) {
      ondemand::field field = Get(std::move(member));
      std::string_view key = Get(field.unescaped_key());
      if (key == "properties") {
        if (stage != 0) throw TGeneralPath{};
        stage = 1;
        ondemand::value v = field.value();
        if (Get(v.type()) != ondemand::json_type::object) throw TGeneralPath{};
        readHeaders(Get(v.get_object()));
      } else if (key == "columns") {
        if (stage != 1) throw TGeneralPath{};
        stage = 2;
        ondemand::value v = field.value();
        if (Get(v.type()) != ondemand::json_type::array) throw TGeneralPath{};
        readColumns(Get(v.get_array()));
      } else if (key == "data") {
        if (stage != 2) throw TGeneralPath{};
        stage = 3;
        ondemand::value v = field.value();
        if (Get(v.type()) != ondemand::json_type::array) throw TGeneralPath{};
        const auto& columns = packet->fColumns;
        std::vector<TZelkorRecord> table = TZelkorPacket::TakeSpareRecords(); // storage kept, nothing held
        if (ZelkorReadPlainRows(Get(v.raw_json_token()).data(), end, columns, table)) {
          packet->fRecords = std::move(table);
          return IRef<IZelkorPacket>(packet.get()); // it has checked the rest of the body
        }
        ondemand::array rows = Get(v.get_array());
        std::vector<TTextCache> texts(columns.size()); // after the table: settled before its cells go
        if (table.capacity() == 0) table.reserve(Get(rows.count_elements()));
        size_t count = 0;
        for (auto row : rows) {
          ondemand::value r = Get(std::move(row));
          if (Get(r.type()) != ondemand::json_type::array) throw TGeneralPath{};
          if (count == table.size()) table.emplace_back();
          TZelkorRecord& values = table[count];
          values.clear();
          values.reserve(columns.size());
          for (auto item : Get(r.get_array())) {
            ondemand::value e = Get(std::move(item));
            size_t c = values.size();
            if (c >= columns.size()) throw TGeneralPath{}; // skipped values would go unchecked
            values.push_back(ReadValue(e, *columns[c], texts[c]));
          }
          if (values.size() < columns.size()) throw TGeneralPath{};
          ++count;
        }
        table.resize(count);
        packet->fRecords = std::move(table);
      } else {
        throw TGeneralPath{}; // other members, which skipping would leave unchecked
      }
    }
    const char* rest = nullptr;
    if (doc.current_location().get(rest) == SUCCESS && rest) throw TGeneralPath{}; // trailing content
    if (stage != 3) return nullptr; // a missing member: the general path reports it in its order
    return IRef<IZelkorPacket>(packet.get());
  } catch (const TGeneralPath&) {
    return nullptr;
  } catch (const simdjson_error&) {
    return nullptr;
  } catch (const Exception&) {
    return nullptr; // the tree path raises it again, unless the text has an error it finds first
  }
}
