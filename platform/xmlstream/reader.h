#pragma once
// A pull reader of XML documents that never holds more than the node it stands on: a
// 100 MB file is read in pieces, whatever the size of its tree. Built on libxml2's
// xmlTextReader, set up for documents from outside: no external entity, DTD or network
// access is ever made (an external entity stays unresolved), entity expansion is bounded by
// libxml2's own limits, and input that is not well-formed or not in its declared encoding
// (UTF-8 by default) is an error that names its line and column.
//
//   auto reader = platform::xmlstream::Reader::OpenFile("export.xml");
//   while (true) {
//     auto more = (*reader)->Next();
//     if (!more) return Fail(more.error());      // "line 12, column 5: ..."
//     if (!*more) break;
//     if ((*reader)->Kind() == Node::kStart && (*reader)->Name() == "title") {
//       auto title = (*reader)->ReadText(1 << 20);
//     }
//   }
//
// One reader belongs to one thread at a time. Texts returned as views live until the next
// move of the reader.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error/error.h"

namespace platform::xmlstream {

// 1-based line and column in the document.
struct Position {
  int line = 0;
  int column = 0;
};

enum class Node {
  kStart,  // an element's start tag (also an empty element, see IsEmpty)
  kEnd,    // an element's end tag
  kText,   // character data: text or a CDATA section (adjacent ones may come as several nodes)
  kOther,  // white space between elements, comments, processing instructions, the DTD
};

class Reader {
 public:
  // Reads the file at `path`. Error: "open PATH: reason" when it cannot be opened.
  static error::Result<std::unique_ptr<Reader>> OpenFile(const std::string& path);
  // Reads `document`, which must outlive the reader.
  static error::Result<std::unique_ptr<Reader>> OpenMemory(std::string_view document);

  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Moves to the next node; false at the end of the document. Error: "line L, column C: " and
  // the parser's message (the first line of it), for a document that is not well-formed, not
  // valid in its encoding, or that asks for an entity beyond the limits. After an error every
  // call fails the same way.
  error::Result<bool> Next();

  Node Kind() const;
  // The element's qualified name as written ("wp:post_id"); empty for text.
  std::string_view Name() const;
  // The element's namespace URI ("http://wordpress.org/export/1.2/"), empty when none.
  std::string_view NamespaceURI() const;
  // The element's name without its prefix ("post_id").
  std::string_view LocalName() const;
  // How deep the node is: the root element is 0.
  int Depth() const;
  // Whether the start tag is an empty element (<a/>), which has no end tag node.
  bool IsEmpty() const;
  // The text of a text node.
  std::string_view Value() const;
  // The value of the attribute `name` (qualified) of the element, empty when absent.
  std::string Attribute(const std::string& name) const;

  // On an element's start: the text of its content (every text and CDATA section inside it,
  // nested elements' text too, in order), leaving the reader on the element's end tag.
  // Errors: Next's, and "line L, column C: text of <NAME> longer than LIMIT bytes".
  error::Result<std::string> ReadText(std::size_t limit);
  // On an element's start: moves to its end tag (an empty element: stays). Errors: Next's.
  error::Status Skip();

  // Where the reader stands (the parser's position, near the current node's end).
  Position Where() const;

  struct Impl;

 private:
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xmlstream
