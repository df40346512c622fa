#pragma once
// Market types of the action contexts. Ordinals 0..9 are stored; the names are the enumeration's own
// ("mktEquities"), files hold them without the "mkt" prefix.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

enum TVekMarketType : uint8_t {
  mktAnything,
  mktNone,
  mktEquities,
  mktCurrency,
  mktFO,
  mktCommodity,
  mktGko,
  mktDeposits,
  mktAuction,
  mktClearing
};

inline constexpr int MarketTypeCount = 10;

inline constexpr std::array<std::string_view, MarketTypeCount> MarketTypeNames = {
    "mktAnything", "mktNone", "mktEquities", "mktCurrency", "mktFO",
    "mktCommodity", "mktGko", "mktDeposits", "mktAuction", "mktClearing"};

// The enumeration lookup: a full member name ("mktGko"), matched ASCII case-blind; nothing when no member.
inline std::optional<TVekMarketType> MarketTypeByName(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (int i = 0; i < MarketTypeCount; ++i) {
    std::string_view n = MarketTypeNames[i];
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) same = lower(n[k]) == lower(name[k]);
    if (same) return TVekMarketType(i);
  }
  return std::nullopt;
}

// The set of market types (bit i = ordinal i).
struct TVekMarketTypes {
  uint16_t Bits = 0;
  constexpr TVekMarketTypes() = default;
  constexpr TVekMarketTypes(std::initializer_list<TVekMarketType> markets) {
    for (auto m : markets) Bits |= uint16_t(1u << m);
  }
  static constexpr TVekMarketTypes FromBits(uint16_t bits) {
    TVekMarketTypes r;
    r.Bits = bits & ((1u << MarketTypeCount) - 1);
    return r;
  }
  constexpr bool Contains(TVekMarketType m) const { return Bits & (1u << m); }
  constexpr void Include(TVekMarketType m) { Bits |= uint16_t(1u << m); }
  constexpr void Exclude(TVekMarketType m) { Bits &= uint16_t(~(1u << m)); }
  constexpr bool Empty() const { return Bits == 0; }
  // The number of members.
  constexpr int Count() const {
    int n = 0;
    for (int i = 0; i < MarketTypeCount; ++i) n += (Bits >> i) & 1;
    return n;
  }
  constexpr bool operator==(const TVekMarketTypes&) const = default;
};
