#include "platform/html/escape.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::html {

namespace {

// The replacement of each byte that HTML text and attribute values may not hold as is, padded
// to eight bytes so that the block-wise loop writes it with one fixed-size copy.
struct Entity {
  char text[8];
  unsigned char size;
};

Entity EntityOf(char c) {
  switch (c) {
    case '<':
      return {"&lt;", 4};
    case '>':
      return {"&gt;", 4};
    case '&':
      return {"&amp;", 5};
    case '\'':
      return {"&#39;", 5};
    case '"':
      return {"&#34;", 5};
    default:
      return {"\xEF\xBF\xBD", 3};  // NUL: the replacement character
  }
}

}  // namespace

#if defined(__SSE2__)
namespace {

// Sixteen bytes of `p` from `base`; past the end of the text, bytes that need no escaping.
__m128i Block(const char* p, std::size_t n, std::size_t base) {
  if (n - base >= 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base));
  char tail[16];
  std::memset(tail, 'a', sizeof tail);
  std::memcpy(tail, p + base, n - base);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
}

// The bytes of a block that HTML escaping replaces, as a bit mask. The six bytes pair up
// into four tests: '&' (0x26) and '\'' (0x27) are the bytes that give 0x27 with bit 0 set,
// '<' (0x3C) and '>' (0x3E) the bytes that give 0x3E with bit 1 set; then '"' and NUL.
__m128i Hits(__m128i v) {
  const __m128i amp_apos = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x27));
  const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
  return _mm_or_si128(_mm_or_si128(amp_apos, angles), _mm_or_si128(quote, nul));
}

unsigned Find(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(Hits(v)));
}

}  // namespace
#endif

void AppendEscaped(std::string& out, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n < 16) {
    // Short texts (an id, a version) seldom hold anything to replace: then one append.
    bool plain = true;
    for (std::size_t i = 0; i < n && plain; ++i) {
      const char c = p[i];
      plain = c != '<' && c != '>' && c != '&' && c != '\'' && c != '"' && c != '\0';
    }
    if (plain) {
      out.append(p, n);
      return;
    }
  }
#if defined(__SSE2__)
  // A piece at a time: room for the piece's longest result ("&" grows five times) and sixteen
  // bytes more, then one pass that stores whole blocks of the text and keeps only the bytes
  // before the first one to replace (a replacement is copied as eight bytes).
  constexpr std::size_t kPiece = 256;
  for (std::size_t start = 0; start < n; start += kPiece) {
    const std::size_t end = std::min(n, start + kPiece);
    const std::size_t old = out.size();
    out.resize_and_overwrite(old + 5 * (end - start) + 16, [&](char* buf, std::size_t) {
      char* w = buf + old;
      std::size_t pos = start;
      while (pos < end) {
        const __m128i v = Block(p, end, pos);
        const unsigned mask = Find(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        if (mask == 0) {
          const std::size_t step = std::min<std::size_t>(16, end - pos);
          w += step;
          pos += step;
          continue;
        }
        // The padding of a short tail holds no byte to replace: the hit is inside the text.
        const auto i = static_cast<std::size_t>(__builtin_ctz(mask));
        w += i;
        const Entity e = EntityOf(p[pos + i]);
        std::memcpy(w, e.text, 8);
        w += e.size;
        pos += i + 1;
      }
      return static_cast<std::size_t>(w - buf);
    });
  }
#else
  std::size_t done = 0;  // bytes of `text` already written
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '<' || c == '>' || c == '&' || c == '\'' || c == '"' || c == '\0') {
      out.append(p + done, i - done);
      const Entity e = EntityOf(c);
      out.append(e.text, e.size);
      done = i + 1;
    }
  }
  out.append(p + done, n - done);
#endif
}

bool NeedsEscaping(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Two blocks a test: a long text of none of the six bytes (Russian prose) costs a few
  // instructions per sixteen bytes.
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(Hits(a), Hits(b))) != 0) return true;
  }
  for (; i + 16 <= n; i += 16) {
    if (Find(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) != 0) return true;
  }
  // The last bytes of a text of a block or more: its last sixteen, read again in part.
  if (i < n && n >= 16) {
    return Find(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) != 0;
  }
#endif
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == '<' || c == '>' || c == '&' || c == '\'' || c == '"' || c == '\0') return true;
  }
  return false;
}

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

}  // namespace platform::html
