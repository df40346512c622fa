/*
 * Checks how VekError turns a key and its arguments into the message of an EVekError. The key
 * selects an English text, a translation may replace it, and the arguments then fill the
 * placeholders. The translation table is shared, so the case that changes it also cleans it up.
 */
#include <gtest/gtest.h>

#include "store/values/VekErrors.h"
#include "support/locale/Translate.h"

namespace {

// Catches EVekError alone; the marker text makes a missing exception show up as a wrong message.
std::string Raise(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVekError& e) {
    return e.Message;
  }
  return "<no EVekError>";
}

} // namespace

TEST(VekErrors, RaisesByKeyWithDefaults) {
  // A key without an entry serves as the message text itself, and its placeholders are still
  // filled, as the last two cases show.
  struct Case {
    std::function<void()> raise;
    const char* message;
  } cases[] = {
      {[] { VekError("NameNotFound", {"Price"}); }, "Item named \"Price\" not found"},
      {[] {
         VekError("ColumnNotNull", {"Trades", "Price"});
       },
       "Column \"Trades.Price\" cannot contain null"},
      {[] { VekError("DataTypeUnsupported"); }, "Unsupported datatype!!!"},
      {[] {
         VekError("DataTypeMismatch", {"a", "b", "c", "d"});
       },
       "a.b datatype doesn`t match c.d"},
      {[] { VekError("Current capacity exceeds Maximum"); }, "Current capacity exceeds Maximum"},
      {[] { VekError("Object name cannot contain '%s' character", {"."}); },
       "Object name cannot contain '.' character"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Raise(c.raise), c.message);
  EXPECT_EQ(GetMessageText("UnresolvedLookup"), "#wrong lookup");
  EXPECT_EQ(GetMessageText("MaximumCapacity"), "List size limit exceeded");
  // The lookup gives the text unformatted, with its %s in place.
  EXPECT_EQ(GetMessageText("NameNotFound"), "Item named \"%s\" not found");
  EXPECT_STREQ(EVekError("x").ClassName(), "EVekError");
}

TEST(VekErrors, TakesTranslatedTexts) {
  // Replace hands back the earlier text, which is needed below to undo the change.
  std::string old = Translator().Replace("Vek.Errors", "NameNotFound", "Kein Element \"%s\"");
  EXPECT_EQ(Raise([] { VekError("NameNotFound", {"Preis"}); }), "Kein Element \"Preis\"");
  // a translation with placeholders that do not fit falls back to the English text
  Translator().Replace("Vek.Errors", "NameNotFound", "Kein Element %d %d");
  EXPECT_EQ(Raise([] { VekError("NameNotFound", {"Preis"}); }), "Item named \"Preis\" not found");
  Translator().Replace("Vek.Errors", "NameNotFound", old);
  // Removes the entry as well, after which the default English text must still be found.
  Translator().Delete("Vek.Errors", "NameNotFound");
  EXPECT_EQ(Raise([] { VekError("NameNotFound", {"Price"}); }), "Item named \"Price\" not found");
}
