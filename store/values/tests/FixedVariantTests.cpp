/*
 * Checks that a TFixed can travel inside a Variant: packing and unpacking, casts to and from other
 * kinds, operators with mixed operands, and text. Null conversion and text conversion depend on
 * process-wide settings, so the cases that change those put them back afterwards.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "store/values/FixedVariant.h"

TEST(FixedVariant, CarriesTheValueInline) {
  Variant v = FixedToVar(TFixed(12345, 2));
  EXPECT_TRUE(VarIsFixed(v));
  // The type code comes from a call, not from a constant like varInteger.
  EXPECT_EQ(VarType(v), varFixed());
  Variant copy = v;
  TFixed f = VarToFixed(copy);
  EXPECT_EQ(f.Value, 12345);
  EXPECT_EQ(f.Scale, 2);
  EXPECT_FALSE(VarIsFixed(Variant(5)));
}

TEST(FixedVariant, ConvertsOtherKinds) {
  // Whole numbers get scale 0 and an empty Variant reads as zero. The double 0.1 becomes 1 at
  // scale 1 instead of its long binary expansion, and "12.50" keeps its trailing zero.
  struct Case {
    Variant v;
    int64_t value;
    int16_t scale;
  } cases[] = {
      {Variant(), 0, 0},
      {Variant(int8_t(-3)), -3, 0},
      {Variant(int16_t(300)), 300, 0},
      {Variant(int32_t(-70000)), -70000, 0},
      {Variant(int64_t(1) << 40), int64_t(1) << 40, 0},
      {Variant(uint8_t(200)), 200, 0},
      {Variant(uint32_t(4000000000u)), 4000000000, 0},
      {Variant(0.1), 1, 1},
      {Variant(1.5f), 15, 1},
      {Variant(Currency::FromRaw(12345)), 12345, 4},
      {Variant("12.50"), 1250, 2},
      {Variant(uint64_t(7)), 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeAsText(VarType(c.v)));
    TFixed f = VarToFixed(c.v);
    EXPECT_EQ(f.Value, c.value);
    EXPECT_EQ(f.Scale, c.scale);
  }
  // Booleans, dates and strict nulls are refused by kind, while a text that does not parse raises
  // EConvertError.
  EXPECT_THROW(VarToFixed(Variant(true)), EVariantTypeCastError);
  EXPECT_THROW(VarToFixed(Variant::FromDate(45000)), EVariantTypeCastError);
  EXPECT_THROW(VarToFixed(Null()), EVariantTypeCastError);
  EXPECT_THROW(VarToFixed(Variant("abc")), EConvertError);
  // With strict conversion off, Null reads as zero. The flag is global, so it must be switched
  // back on for later tests.
  SetNullStrictConvert(false);
  EXPECT_EQ(VarToFixed(Null()).Value, 0);
  SetNullStrictConvert(true);
}

TEST(FixedVariant, CastsToOtherKinds) {
  Variant v = FixedToVar(TFixed(25, 1));
  EXPECT_EQ(VarAsType(v, varInteger).AsInteger(), 2); // ties to even
  EXPECT_EQ(VarAsType(FixedToVar(TFixed(35, 1)), varInt64).AsInt64(), 4);
  EXPECT_DOUBLE_EQ(VarAsType(v, varDouble).AsDouble(), 2.5);
  // The raw currency value counts 1/10000 units, so 2.5 is 25000.
  EXPECT_EQ(VarAsType(v, varCurrency).AsCurrency().Value, 25000);
  // Zero is false whatever its scale, and 2.5 is true.
  EXPECT_TRUE(VarAsType(v, varBoolean).AsBoolean());
  EXPECT_FALSE(VarAsType(FixedToVar(TFixed(0, 3)), varBoolean).AsBoolean());
  EXPECT_EQ(VarToStr(v), "2.5");
  EXPECT_THROW(VarAsType(v, varDate), EVariantTypeCastError);
  TFixed back = VarToFixed(VarAsType(Variant("1.25"), varFixed()));
  EXPECT_EQ(back.Value, 125);
}

TEST(FixedVariant, Arithmetic) {
  Variant a = FixedToVar(TFixed(15, 1));
  // The integer operand is converted, so the sum is a TFixed and not a double.
  Variant sum = a + Variant(2);
  ASSERT_TRUE(VarIsFixed(sum));
  EXPECT_EQ(VarToFixed(sum), TFixed(35, 1));
  Variant product = a * FixedToVar(TFixed(3, 1));
  EXPECT_EQ(VarToFixed(product).Value, 45);
  EXPECT_EQ(VarToFixed(product).Scale, 2);
  EXPECT_EQ(VarToFixed(a - Variant(1)), TFixed(5, 1));
  EXPECT_EQ(VarToFixed(VarIntDiv(FixedToVar(TFixed(7)), FixedToVar(TFixed(2)))), TFixed(3));
  // Plain division and modulo raise even between two fixed values; VarIntDiv is the form that
  // works.
  EXPECT_THROW(a / FixedToVar(TFixed(2)), EVariantInvalidOpError);
  EXPECT_THROW(VarMod(a, FixedToVar(TFixed(2))), EVariantInvalidOpError);
  EXPECT_EQ(VarToFixed(-a), TFixed(-15, 1));
  EXPECT_TRUE(FixedToVar(TFixed(15, 1)) == FixedToVar(TFixed(150, 2)));
  EXPECT_TRUE(FixedToVar(TFixed(15, 1)) < FixedToVar(TFixed(2)));
}

TEST(FixedVariant, TextUsesTheProcessSettings) {
  // Copies the settings before changing them, because FormatSettings() gives access to the shared
  // object itself.
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  Variant v = FixedToVar(TFixed(-12345, 2));
  EXPECT_EQ(VarToStr(v), "-123,45");
  EXPECT_EQ(VarToFixed(Variant("7,5")), TFixed(75, 1));
  FormatSettings() = saved;
}
