#include "platform/http/form_file.h"

#include <vector>

#include "platform/http/app.h"
#include "platform/http/form.h"
#include "platform/http/header_list.h"

namespace platform::http {

namespace {

// The body's parts, when it is multipart/form-data (none otherwise).
platform::error::Result<std::vector<detail::MultipartPart>> Parts(const Ctx& ctx) {
  const std::string_view content_type = ctx.Header("Content-Type");
  std::vector<detail::MultipartPart> parts;
  if (detail::MediaType(content_type) != "multipart/form-data") return parts;
  const std::string boundary = detail::MediaParam(content_type, "boundary");
  // The same bound as the form fields of any body (a default Limits: the configured one is the
  // server's, and the body itself is bounded in bytes already).
  if (auto st = detail::ParseMultipartParts(ctx.Body(), boundary, parts, Limits().form_fields);
      !st) {
    return platform::error::Fail(st.error());
  }
  return parts;
}

}  // namespace

platform::error::Result<std::vector<FormFile>> FormFilesOf(const Ctx& ctx, std::string_view name) {
  auto parts = Parts(ctx);
  if (!parts) return platform::error::Fail(parts.error());
  std::vector<FormFile> files;
  for (detail::MultipartPart& part : *parts) {
    if (!part.name || !part.filename || !detail::EqualFold(*part.name, name)) continue;
    files.push_back(
        FormFile{std::move(*part.filename), std::move(part.content_type), part.content});
  }
  return files;
}

platform::error::Result<std::optional<FormFile>> FormFileOf(const Ctx& ctx, std::string_view name) {
  auto files = FormFilesOf(ctx, name);
  if (!files) return platform::error::Fail(files.error());
  if (files->empty()) return std::optional<FormFile>();
  return std::optional<FormFile>(std::move(files->front()));
}

}  // namespace platform::http
