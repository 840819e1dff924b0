// The state of the free-form reader, held by the run.
#pragma once

#include <cstdint>

namespace nf::detail {

inline constexpr int kMaxToken = 132;

enum class Separator : std::uint8_t { blank, comma, slash };
enum class TokenKind : std::uint8_t { plain, parenthesised, quoted };

struct FreeReader {
  Separator last_separator = Separator::comma;
  std::uint16_t repeat_left = 0;
  char token[kMaxToken] = {};
  int token_length = 0;
  TokenKind kind = TokenKind::plain;
};

}  // namespace nf::detail
