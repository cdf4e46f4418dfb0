#include "platform/tmpl/text_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace platform::tmpl {

namespace {

// The default first block, and the most a block grows to before a text needs one of its own.
constexpr std::size_t kFirstBlock = 2048;
constexpr std::size_t kLargestBlock = 64 * 1024;

constexpr std::size_t RoundUp(std::size_t n) {
  return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

}  // namespace

// Every block made, newest first. A block starts with its Block header; then its texts, each
// a Header (the value's shared part, and the text's length so the texts can be walked) and
// the bytes, every header aligned.
class TextArena::Blocks {
 public:
  struct Header : Value::Heap {
    explicit Header(std::size_t n) : size(n) {}
    std::size_t size;
  };
  struct Block {
    Block* next;
    char* used;  // the end of the last text
    char* end;
  };

  Blocks() = default;
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  ~Blocks() {
    // Each text's shared part may hold its escaped form: destroyed like any other.
    for (Block* block = newest; block != nullptr;) {
      for (char* at = First(block); at < block->used;) {
        auto* header = std::launder(reinterpret_cast<Header*>(at));
        at += RoundUp(sizeof(Header) + header->size);
        header->~Header();
      }
      Block* next = block->next;
      ::operator delete(block);
      block = next;
    }
  }

  static char* First(Block* block) {
    return reinterpret_cast<char*>(block) + RoundUp(sizeof(Block));
  }

  // A new block with room for at least `bytes` after its header, now the newest.
  void Add(std::size_t bytes) {
    const std::size_t size = RoundUp(sizeof(Block)) + bytes;
    auto* block = static_cast<Block*>(::operator new(size));
    block->next = newest;
    block->used = First(block);
    block->end = reinterpret_cast<char*>(block) + size;
    newest = block;
  }

  Block* newest = nullptr;
};

TextArena::TextArena(std::size_t room) : room_(room != 0 ? room : kFirstBlock) {}

void* TextArena::Reserve(std::size_t size) {
  const std::size_t need = RoundUp(sizeof(Blocks::Header) + size);
  if (!blocks_) {
    blocks_ = std::make_shared<Blocks>();
    blocks_->Add(std::max(need, room_));
    room_ = std::min(room_ * 2, kLargestBlock);
  }
  Blocks::Block* block = blocks_->newest;
  if (static_cast<std::size_t>(block->end - block->used) < need) {
    blocks_->Add(std::max(need, room_));
    room_ = std::min(room_ * 2, kLargestBlock);
    block = blocks_->newest;
  }
  void* at = block->used;
  block->used += need;
  return at;
}

Value TextArena::Text(std::string_view text) {
  // A length that does not fit a value's own count is kept the ordinary way.
  if (text.size() >= Value::kLarge) return Value(text);
  auto* header = new (Reserve(text.size())) Blocks::Header(text.size());
  char* bytes = reinterpret_cast<char*>(header + 1);
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  // The value's share is a share of the blocks: one count for every text made here.
  return Value::TextOver(std::shared_ptr<const Value::Heap>(blocks_, header), {bytes, text.size()});
}

}  // namespace platform::tmpl
