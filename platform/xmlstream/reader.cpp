/*
 * Drives a libxml2 text reader over a file or a block of memory and hands out its nodes one at a
 * time. The open functions start the parser and attach an error handler; the caller gets a reader
 * standing before the first node. Next makes every move, the accessors ask libxml2 about the node
 * it stopped on, and ReadText and Skip loop over Next until the matching end tag. The first error
 * the handler records is shared state that Next checks before and after a move, so a failed reader
 * cannot go on.
 */
#include "platform/xmlstream/reader.h"

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace platform::xmlstream {

using error::Fail;
using error::Result;
using error::Status;

namespace {

// No network, CDATA handed over as text, and nothing that loads or substitutes entities or a
// DTD (those stay off unless asked for): a document from outside reads nothing else.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

// libxml2 gives null for a name, namespace or value the node lacks. A string_view cannot be built
// from a null pointer, so null becomes an empty view.
std::string_view View(const xmlChar* text) {
  return text == nullptr ? std::string_view()
                         : std::string_view(reinterpret_cast<const char*>(text));
}

// The first line of a parser message, without its final line break.
std::string FirstLine(const char* message) {
  std::string line = message == nullptr ? "malformed XML" : message;
  if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  return line;
}

std::string At(int line, int column, std::string_view message) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
         std::string(message);
}

}  // namespace

struct Reader::Impl {
  xmlTextReaderPtr reader = nullptr;
  int fd = -1;
  // The first error the parser reported; every later call fails with it.
  std::optional<std::string> failure;

  // The reader goes first because it reads from the descriptor. libxml2 does not close a
  // descriptor it was handed, so that is done here.
  ~Impl() {
    if (reader != nullptr) xmlFreeTextReader(reader);
    if (fd >= 0) ::close(fd);
  }

  // libxml2 calls this in the middle of a read, with the pointer given in Watch as `self`.
  // Warnings are ignored and later errors do not replace the first; `int2` carries the column.
  static void OnError(void* self, xmlErrorPtr error) {
    auto* impl = static_cast<Impl*>(self);
    if (error == nullptr || error->level < XML_ERR_ERROR || impl->failure) return;
    impl->failure = At(error->line, error->int2, FirstLine(error->message));
  }

  // The handler keeps a raw pointer to this Impl, so its address must not change: it lives on the
  // heap and only the unique_ptr to it moves into the Reader.
  void Watch() { xmlTextReaderSetStructuredErrorHandler(reader, &Impl::OnError, this); }

  Status Failed() const {
    return Fail(failure.value_or(At(xmlTextReaderGetParserLineNumber(reader),
                                    xmlTextReaderGetParserColumnNumber(reader), "malformed XML")));
  }
};

Result<std::unique_ptr<Reader>> Reader::OpenFile(const std::string& path) {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return Fail("open " + path + ": " + std::strerror(errno));
  impl->reader = xmlReaderForFd(impl->fd, nullptr, nullptr, kOptions);
  if (impl->reader == nullptr) return Fail("open " + path + ": cannot start the XML reader");
  impl->Watch();
  return std::unique_ptr<Reader>(new Reader(std::move(impl)));
}

Result<std::unique_ptr<Reader>> Reader::OpenMemory(std::string_view document) {
  auto impl = std::make_unique<Impl>();
  impl->reader = xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                    nullptr, kOptions);
  if (impl->reader == nullptr) return Fail("cannot start the XML reader");
  impl->Watch();
  return std::unique_ptr<Reader>(new Reader(std::move(impl)));
}

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::~Reader() = default;

Result<bool> Reader::Next() {
  if (impl_->failure) return Fail(impl_->Failed().error());
  const int read = xmlTextReaderRead(impl_->reader);
  // libxml2 may report an error through the handler and still hand out a node.
  if (read < 0 || impl_->failure) return Fail(impl_->Failed().error());
  return read == 1;
}

Node Reader::Kind() const {
  switch (xmlTextReaderNodeType(impl_->reader)) {
    case XML_READER_TYPE_ELEMENT:
      return Node::kStart;
    case XML_READER_TYPE_END_ELEMENT:
      return Node::kEnd;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
      return Node::kText;
    default:
      return Node::kOther;
  }
}

std::string_view Reader::Name() const {
  return Kind() == Node::kText ? std::string_view() : View(xmlTextReaderConstName(impl_->reader));
}

std::string_view Reader::NamespaceURI() const {
  return View(xmlTextReaderConstNamespaceUri(impl_->reader));
}

std::string_view Reader::LocalName() const {
  return Kind() == Node::kText ? std::string_view()
                               : View(xmlTextReaderConstLocalName(impl_->reader));
}

int Reader::Depth() const {
  return xmlTextReaderDepth(impl_->reader);
}

bool Reader::IsEmpty() const {
  return xmlTextReaderIsEmptyElement(impl_->reader) == 1;
}

std::string_view Reader::Value() const {
  return View(xmlTextReaderConstValue(impl_->reader));
}

std::string Reader::Attribute(const std::string& name) const {
  // libxml2 allocates this value for the caller, so it is copied and then released with xmlFree.
  xmlChar* value =
      xmlTextReaderGetAttribute(impl_->reader, reinterpret_cast<const xmlChar*>(name.c_str()));
  if (value == nullptr) return {};
  std::string out(View(value));
  xmlFree(value);
  return out;
}

Result<std::string> Reader::ReadText(std::size_t limit) {
  std::string text;
  if (Kind() != Node::kStart || IsEmpty()) return text;
  const int depth = Depth();
  // A copy, because the view from Name dies with the first Next and the limit error below still
  // needs the name.
  const std::string name(Name());
  while (true) {
    auto more = Next();
    if (!more) return Fail(more.error());
    if (!*more) return Fail(impl_->Failed().error());
    // An end tag has the depth of its start tag. With b nested in a t at depth 1, the end of b has
    // depth 2 and does not stop the loop.
    if (Kind() == Node::kEnd && Depth() == depth) return text;
    if (Kind() != Node::kText) continue;
    const std::string_view piece = Value();
    // Checked before appending, so the text never outgrows the limit: exactly `limit` bytes pass,
    // 6 bytes against a limit of 5 fail.
    if (text.size() + piece.size() > limit) {
      const Position at = Where();
      return Fail(At(at.line, at.column,
                     "text of <" + name + "> longer than " + std::to_string(limit) + " bytes"));
    }
    text.append(piece);
  }
}

Status Reader::Skip() {
  if (Kind() != Node::kStart || IsEmpty()) return {};
  const int depth = Depth();
  while (true) {
    auto more = Next();
    if (!more) return Fail(more.error());
    if (!*more) return Fail(impl_->Failed().error());
    if (Kind() == Node::kEnd && Depth() == depth) return {};
  }
}

Position Reader::Where() const {
  return {xmlTextReaderGetParserLineNumber(impl_->reader),
          xmlTextReaderGetParserColumnNumber(impl_->reader)};
}

}  // namespace platform::xmlstream
