// The strict JSON check: a recursive-descent reader of RFC 8259's grammar
// that keeps nothing but the names of the objects it is in.
#include "support/strict_json.h"

#include <set>

namespace nf::testing {
namespace {

// Bounds the recursion through value, object and array, so that a long run of '[' ends in an error
// and not in an exhausted stack. The outermost value has depth 0, and a value at depth 513 is
// refused.
constexpr int kMaxDepth = 512;

// One pass over the text with a single cursor, p_. The methods for values start with p_ on the
// first byte of their part and, on success, leave it just past that part. When one of them returns
// false, fail has already recorded the error, and its callers only pass the false upward.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::string check() {
    skip_space();
    if (!value(0)) return error_;
    skip_space();
    // A value can end early without an error of its own: "01" is read as 0 and "truex" as true.
    // The bytes left over are caught here.
    if (p_ != s_.size()) fail("text after the value");
    return error_;
  }

 private:
  // Returns false so that a caller can record an error and leave in one statement. The first error
  // wins, and its byte offset is where p_ stands at that moment, counted from 0.
  bool fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(p_);
    return false;
  }

  bool at_end() const { return p_ >= s_.size(); }
  // Must not be called at the end of the text. The unsigned type keeps bytes from 0x80 up positive
  // where char is signed; otherwise the test for control characters in string would refuse them.
  unsigned char peek() const { return static_cast<unsigned char>(s_[p_]); }

  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++p_;
    }
  }

  bool literal(std::string_view word) {
    // compare looks at no more than the bytes that are left, so a cut "tru" is simply unequal.
    if (s_.compare(p_, word.size(), word) != 0) return fail("an unknown word");
    p_ += word.size();
    return true;
  }

  bool value(int depth) {
    if (depth > kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth));
    if (at_end()) return fail("a missing value");
    switch (peek()) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        std::string ignored;
        return string(ignored);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        // Whatever starts no other value is tried as a number, so NaN fails there for want of a
        // digit.
        return number();
    }
  }

  bool object(int depth) {
    ++p_;
    std::set<std::string> names;
    skip_space();
    if (!at_end() && peek() == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      // The loop comes back here after a comma, so {"a":1,} fails on its '}'. The empty object has
      // to be accepted before the loop for the same reason.
      if (at_end() || peek() != '"') return fail("an object member without a string name");
      std::string name;
      if (!string(name)) return false;
      if (!names.insert(name).second) return fail("the name \"" + name + "\" twice in an object");
      skip_space();
      if (at_end() || peek() != ':') return fail("a missing ':'");
      ++p_;
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (at_end()) return fail("an unterminated object");
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (peek() == '}') {
        ++p_;
        return true;
      }
      return fail("a missing ',' or '}'");
    }
  }

  bool array(int depth) {
    ++p_;
    skip_space();
    if (!at_end() && peek() == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_space();
      // After a comma a value must follow: in [1,] the ']' reaches number, which refuses it.
      if (!value(depth + 1)) return false;
      skip_space();
      if (at_end()) return fail("an unterminated array");
      if (peek() == ',') {
        ++p_;
        continue;
      }
      if (peek() == ']') {
        ++p_;
        return true;
      }
      return fail("a missing ',' or ']'");
    }
  }

  // Takes a run of digits, possibly empty. False means there was none and records no error; the
  // caller words it.
  bool digits() {
    const std::size_t from = p_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++p_;
    return p_ > from;
  }

  bool number() {
    if (!at_end() && peek() == '-') ++p_;
    if (at_end()) return fail("a bad number");
    // A leading zero is the whole integer part, so in "-012" the reader stops before the 1 and the
    // caller meets an unexpected byte.
    if (peek() == '0') {
      ++p_;
    } else if (!digits()) {
      return fail("a bad value");
    }
    if (!at_end() && peek() == '.') {
      ++p_;
      if (!digits()) return fail("no digit after a decimal point");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++p_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++p_;
      if (!digits()) return fail("no digit in an exponent");
    }
    return true;
  }

  bool hex4(unsigned& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (at_end()) return fail("a cut \\u escape");
      const unsigned char c = peek();
      unsigned d = 0;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return fail("a bad \\u escape");
      }
      unit = unit * 16 + d;
    }
    return true;
  }

  // One UTF-8 sequence starting at p_, appended to out.
  bool utf8(std::string& out) {
    const unsigned char c = peek();
    int length = 0;
    unsigned code = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++p_;
      return true;
    }
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80, so
    // two-byte sequences need no overlong check later. Bytes above F4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return fail("a byte that cannot start UTF-8");
    }
    // Checked before the loop, which indexes the continuation bytes directly. p_ moves only once
    // the sequence is accepted, so these errors give the offset of its first byte.
    if (p_ + static_cast<std::size_t>(length) > s_.size()) return fail("cut UTF-8");
    for (int i = 1; i < length; ++i) {
      const unsigned char k = static_cast<unsigned char>(s_[p_ + static_cast<std::size_t>(i)]);
      if ((k & 0xC0) != 0x80) return fail("a bad UTF-8 continuation byte");
      code = code << 6 | (k & 0x3F);
    }
    // E0 80 80 decodes to 0, which fits in one byte, so it is refused here. A well-formed E2 82 AC
    // gives 0x20AC and passes.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) {
      return fail("overlong UTF-8");
    }
    if (code >= 0xD800 && code <= 0xDFFF) return fail("a surrogate in UTF-8");
    if (code > 0x10FFFF) return fail("UTF-8 above U+10FFFF");
    out.append(s_.substr(p_, static_cast<std::size_t>(length)));
    p_ += static_cast<std::size_t>(length);
    return true;
  }

  // Starts on the opening quote and ends past the closing one, appending to out.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      if (at_end()) return fail("an unterminated string");
      const unsigned char c = peek();
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("a raw control character in a string");
      if (c != '\\') {
        if (!utf8(out)) return false;
        continue;
      }
      ++p_;
      if (at_end()) return fail("an unterminated string");
      const unsigned char e = peek();
      ++p_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += static_cast<char>(e);
          break;
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          out += '\\';
          out += static_cast<char>(e);
          break;
        case 'u': {
          unsigned unit = 0;
          if (!hex4(unit)) return false;
          // A low surrogate is valid only as the second half of a pair, which the next branch
          // consumes whole; one met here has no partner.
          if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a lone low surrogate escape");
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned low = 0;
            if (s_.compare(p_, 2, "\\u") != 0) return fail("a lone high surrogate escape");
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone high surrogate escape");
          }
          out += "\\u" + std::to_string(unit);  // names are compared as written
          break;
        }
        default:
          return fail("an unknown escape");
      }
    }
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::string error_;
};

}  // namespace

std::string strict_json_error(std::string_view text) {
  return Reader(text).check();
}

}  // namespace nf::testing
