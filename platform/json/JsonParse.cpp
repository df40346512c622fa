// JSON text to the object model, through simdjson's on-demand parser. Numbers keep their text.
#include "platform/json/SuperObject.h"

#include <simdjson.h>

int JsonMaxDepth = 512;
size_t JsonMaxDocumentBytes = size_t(256) << 20;

namespace {

using namespace simdjson;

// Carries a reason up out of the recursive walk. SOParse turns it into ESuperObjectError, so
// callers don't see this type.
struct Failure {
  std::string Reason;
};

[[noreturn]] void Fail(error_code e) { throw Failure{error_message(e)}; }

// The two overloads let Number take either a value or a document: raw_json_token gives a plain
// string_view on the first and a simdjson_result on the second. A plain value passes through, and
// a failed result raises through Fail.
template <class T> T Get(T v) { return v; }
template <class T> T Get(simdjson_result<T>&& r) {
  T v;
  if (auto e = std::move(r).get(v)) Fail(e);
  return v;
}

// A raw token runs on to the start of the next one, so the 12 in "[12 ]" arrives as "12 ", which
// FromNumberText would refuse.
std::string_view TrimToken(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

template <class V> ISuperObject Number(V& v) {
  // get_double validates the number's syntax; the kept text gives the exact value.
  double d;
  if (auto e = v.get_double().get(d)) Fail(e);
  std::string_view text = TrimToken(Get(v.raw_json_token()));
  return TSuperObject::FromNumberText(text);
}

ISuperObject Walk(ondemand::value v, int depth);

// a container's nesting level, the outermost being 1
void CheckDepth(int depth) {
  // Only containers are checked: at a limit of 512, a scalar inside the 512th level still parses,
  // but another container there raises. Checking before the items are walked bounds the recursion.
  if (depth > JsonMaxDepth) throw Failure{"nesting deeper than " + std::to_string(JsonMaxDepth) + " levels"};
}

ISuperObject WalkArray(ondemand::array a, int depth) {
  CheckDepth(depth);
  auto out = TSuperObject::Create(stArray);
  for (auto item : a) {
    ondemand::value v = Get(std::move(item));
    out->AsArray()->Add(Walk(v, depth + 1));
  }
  return out;
}

ISuperObject WalkObject(ondemand::object o, int depth) {
  CheckDepth(depth);
  auto out = TSuperObject::Create(stObject);
  for (auto field : o) {
    ondemand::field f = Get(std::move(field));
    std::string_view key = Get(f.unescaped_key());
    // On-demand parsing moves forward through the text, so the key is taken and copied before the
    // value is walked.
    std::string name(key);
    // Put replaces an existing member, so a name that occurs twice keeps its first position and
    // its last value.
    out->AsObject()->Put(name, Walk(f.value(), depth + 1));
  }
  return out;
}

ISuperObject Walk(ondemand::value v, int depth) {
  switch (Get(v.type())) {
  case ondemand::json_type::array: return WalkArray(Get(v.get_array()), depth);
  case ondemand::json_type::object: return WalkObject(Get(v.get_object()), depth);
  case ondemand::json_type::number: return Number(v);
  case ondemand::json_type::string: return TSuperObject::FromString(Get(v.get_string()));
  case ondemand::json_type::boolean: return TSuperObject::FromBool(Get(v.get_bool()));
  case ondemand::json_type::null:
    // type() judges by the first character, so is_null has to confirm the literal.
    if (!Get(v.is_null())) throw Failure{"invalid literal"};
    return TSuperObject::CreateNull();
  }
  throw Failure{"unexpected value"};
}

ISuperObject ParseDocument(std::string_view text) {
  if (text.size() > JsonMaxDocumentBytes)
    throw Failure{"the document is larger than " + std::to_string(JsonMaxDocumentBytes) + " bytes"};
  // The document lives in the parser and buffer, which the next call on this thread reuses. The
  // result may outlive them because the object model copies its texts.
  thread_local ondemand::parser parser;
  thread_local std::string buffer; // reused, so a large text is not a fresh allocation each time
  if (buffer.size() < text.size() + SIMDJSON_PADDING) buffer.resize(text.size() + SIMDJSON_PADDING);
  std::copy(text.begin(), text.end(), buffer.begin());
  // simdjson may read SIMDJSON_PADDING bytes past the text, so the view gets both the text's
  // length and the larger capacity.
  padded_string_view padded(buffer.data(), text.size(), buffer.size());
  ondemand::document doc = Get(parser.iterate(padded));
  ISuperObject result;
  switch (Get(doc.type())) {
  case ondemand::json_type::array: result = WalkArray(Get(doc.get_array()), 1); break;
  case ondemand::json_type::object: result = WalkObject(Get(doc.get_object()), 1); break;
  case ondemand::json_type::number: result = Number(doc); break;
  case ondemand::json_type::string: result = TSuperObject::FromString(Get(doc.get_string())); break;
  case ondemand::json_type::boolean: result = TSuperObject::FromBool(Get(doc.get_bool())); break;
  case ondemand::json_type::null:
    if (!Get(doc.is_null())) throw Failure{"invalid literal"};
    result = TSuperObject::CreateNull();
    break;
  }
  // current_location fails once the text is used up, so success here means something is left, as
  // in "{} 1".
  const char* rest = nullptr;
  if (doc.current_location().get(rest) == SUCCESS && rest) throw Failure{"trailing content after the JSON value"};
  return result;
}

} // namespace

ISuperObject SOParse(std::string_view text) {
  try {
    return ParseDocument(text);
  } catch (const Failure& f) {
    throw ESuperObjectError("Invalid JSON text: " + f.Reason);
  } catch (const simdjson_error& e) {
    throw ESuperObjectError(std::string("Invalid JSON text: ") + e.what());
  }
}

ISuperObject SO(std::string_view text) {
  try {
    return SOParse(text);
  } catch (const ESuperObjectError&) {
    return nullptr;
  }
}
