#pragma once
// Which edges of its parent a control keeps its distance to.
#include <cstdint>

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = uint8_t; // bit n: TAnchorKind n
constexpr TAnchors Anchor(TAnchorKind a) {
  return TAnchors(1u << a);
}
