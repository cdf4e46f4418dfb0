/*
 * Builds the JSON answers of the media handlers by appending to strings, without a document tree.
 * Object writes the members in call order, and String escapes both names and text values. Nested
 * arrays are built first and inserted through Raw. The keys are what the browser's script reads,
 * so renaming one changes the interface.
 */
#include "internal/services/handler/admin/media_json.h"

#include "internal/services/media/address.h"

namespace blog::services::handler::admin {

namespace {

// `text` as a JSON string: quote, backslash and control characters escaped, the rest (UTF-8
// included) as it is.
void String(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters below without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Members written one after another: Text and Number add `"name":value`.
class Object {
 public:
  Object& Text(std::string_view name, std::string_view value) {
    Name(name);
    String(out_, value);
    return *this;
  }
  Object& Number(std::string_view name, std::int64_t value) {
    Name(name);
    out_ += std::to_string(value);
    return *this;
  }
  // The value is written bare, so it reads as a boolean and not as text.
  Object& Flag(std::string_view name, bool value) {
    Name(name);
    out_ += value ? "true" : "false";
    return *this;
  }
  // The value goes in unescaped, so it must already be complete JSON, as the array from Uses is.
  Object& Raw(std::string_view name, std::string_view json) {
    Name(name);
    out_ += json;
    return *this;
  }
  // Moves the buffer out, so this has to be the last call on the object.
  std::string Done() { return std::move(out_) + "}"; }

 private:
  void Name(std::string_view name) {
    // A size of one means that only the opening brace is there, so the first member gets no comma.
    out_ += out_.size() > 1 ? "," : "";
    String(out_, name);
    out_ += ':';
  }
  std::string out_ = "{";
};

std::string Uses(const std::vector<models::MediaUse>& uses) {
  std::string out = "[";
  for (const auto& use : uses) {
    // Same test as in Object: past the opening bracket alone, a comma is due. No uses give "[]".
    if (out.size() > 1) out += ',';
    out += Object().Number("id", use.ID).Text("title", use.Title).Done();
  }
  return out + "]";
}

}  // namespace

std::string LibraryJSON(const std::vector<MediaFacts>& files) {
  std::string out = "[";
  for (const MediaFacts& f : files) {
    if (out.size() > 1) out += ',';
    // Takes the texts prepared in MediaFacts as they are, next to the raw numbers they were made
    // from.
    out += Object()
               .Text("url", f.entry.URL)
               .Text("hash", f.entry.Hash)
               .Text("name", f.entry.Name)
               .Text("type", f.entry.Type)
               .Number("size", f.entry.Size)
               .Text("sizeText", f.size_text)
               .Number("width", f.entry.Width)
               .Number("height", f.entry.Height)
               .Text("dimensions", f.dimensions)
               .Text("alt", f.entry.Alt)
               .Text("uploaded", f.uploaded)
               .Text("thumb", f.thumb)
               .Raw("uses", Uses(f.entry.UsedBy))
               .Done();
  }
  return out + "]";
}

std::string UploadJSON(const interfaces::StoredMedia& s) {
  // The thumbnail is chosen by the same rule as in FactsOf, so a fresh upload and the library list
  // agree on its address.
  return Object()
      .Text("url", s.URL)
      .Text("hash", s.Hash)
      .Text("type", s.Type)
      .Number("size", s.Size)
      .Flag("new", s.New)
      .Number("width", s.Width)
      .Number("height", s.Height)
      .Text("name", s.Name)
      .Text("alt", s.Alt)
      .Text("thumb", s.ThumbWidth > 0 ? media::CopyURL(s.Hash, s.ThumbWidth, "image/webp") : s.URL)
      .Done();
}

std::string ErrorJSON(std::string_view message) {
  // Escaping matters here as well, since a message may contain quotes.
  return Object().Text("error", message).Done();
}

std::string AltJSON(std::string_view hash, std::string_view alt) {
  return Object().Text("hash", hash).Text("alt", alt).Done();
}

}  // namespace blog::services::handler::admin
