/*
 * Sends finished XML documents through a page renderer and appends single escaped elements to a
 * document being built.
 */
#include "internal/services/handler/xml_page.h"

#include "platform/http/ctx.h"
#include "platform/xml/xml.h"

namespace blog::services::handler {

PageRenderer XMLDocument(std::string_view content_type) {
  // The type is copied into the lambda because the renderer can outlive the view it was given.
  return {.render =
              [type = std::string(content_type)](platform::http::Ctx& ctx,
                                                 const platform::tmpl::Value& map) {
                return ctx.Send(map.Find("xml")->Text(), type);
              },
          .shows_year = false};
}

void Element(std::string& out, std::string_view name, std::string_view text) {
  out += '<';
  out += name;
  out += '>';
  platform::xml::AppendEscaped(out, text);
  out += "</";
  out += name;
  out += ">\n";
}

}  // namespace blog::services::handler
