/*
 * Cleans a query parameter first and trims it afterwards, so blanks laid bare by dropped
 * characters go too.
 */
#include "internal/services/handler/query_text.h"

#include "platform/xml/xml.h"

namespace blog::services::handler {

std::string QueryText(const platform::http::Ctx& ctx, std::string_view name) {
  const std::string text = platform::xml::Clean(ctx.Query(name));
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // Both loops stop where the bounds meet, so a text of nothing but blanks gives an empty string.
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace blog::services::handler
