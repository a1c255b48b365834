// Styled terminal text: a text held as a doubly linked chain of pieces, so
// that a formatter can wrap the whole text in escape sequences by adding
// pieces at its two ends without copying it.
//
//   tinsel::Chain c("USAGE:");
//   tinsel::FgColor(color)->Format(c.Head());
//   c.Head()->String();   // "\x1b[38;2;51;124;160mUSAGE:\x1b[0m"
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/term/term.h"

namespace tinsel {

class Chain;

// One piece of a chain. Operations that read the whole text may be called
// on any piece.
class Text {
 public:
  std::string S;
  Text* Next = nullptr;
  Text* Prev = nullptr;

  Text* Head();
  Text* Tail();
  // Splits after the first n bytes; the new piece (with the rest) follows
  // this one. n equal to the length returns this piece. n <= 0 or beyond
  // the length is a fault of the caller and stops the process.
  Text* Split(int64_t n);
  // A new piece right before this one, which must have a predecessor.
  Text* Insert(std::string s);
  // New pieces after the tail; returns the last one (this piece for none).
  Text* Append(const std::vector<std::string>& texts);
  // New pieces before the head, in the order given; returns the new head.
  Text* Prepend(const std::vector<std::string>& texts);
  std::string String();
  // The whole text, written from the start of `buf` when it is large enough.
  std::vector<char> Bytes(std::vector<char> buf);
  // Writes the pieces in order until a write fails; returns the number of
  // bytes written so far and the failure.
  std::pair<int64_t, platform::Error> WriteTo(const std::function<platform::Error(std::string_view)>& write);
  int64_t Len();

 private:
  friend class Chain;
  Text* New(std::string s);
  Chain* chain_ = nullptr;
};

// Owns the pieces of one chain.
class Chain {
 public:
  explicit Chain(std::string s = "");
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  Text* Head() { return first_->Head(); }
  std::string String() { return first_->String(); }

 private:
  friend class Text;
  std::deque<std::unique_ptr<Text>> pieces_;
  Text* first_;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual void Format(Text* t) const = 0;
};

// The shared formatter that leaves a chain alone.
const Formatter* Nop();

// Sets the foreground colour of the whole chain: the escape ESC "[" params
// "m" before the head and ESC "[0m" after the tail; no colour gives Nop().
std::shared_ptr<const Formatter> FgColor(const platform::term::Color& c);

}  // namespace tinsel
