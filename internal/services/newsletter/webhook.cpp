/*
 * Turns a published article into the JSON text of its webhook call and computes the keyed
 * signature of a body, which holds only for the exact bytes that were signed.
 */
#include "internal/services/newsletter/webhook.h"

#include <boost/json.hpp>

#include "internal/services/newsletter/mail.h"
#include "platform/digest/sha256.h"

namespace blog::services::newsletter {

std::string PublicationJSON(std::string_view origin, const models::ArticlePreview& article,
                            std::int64_t row) {
  boost::json::object call;
  call["event"] = kPublishedEvent;
  call["delivery"] = row;
  call["id"] = article.ID;
  call["title"] = article.Title;
  call["url"] = std::string(origin) + "/article/" + article.URL;
  call["preview"] = article.PreviewText.value_or("");
  // A missing image and an empty one both give null, so the key "cover" is present either way.
  if (article.Image && !article.Image->empty()) {
    call["cover"] = Absolute(origin, *article.Image);
  } else {
    call["cover"] = nullptr;
  }
  call["published_at"] = article.PublishTime.Format();
  return boost::json::serialize(call);
}

std::string Signature(std::string_view secret, std::string_view body) {
  return "sha256=" + platform::digest::HMACSHA256Hex(secret, body);
}

}  // namespace blog::services::newsletter
