/*
 * Keeps a text as linked pieces and builds colouring on top of that. A Chain owns its pieces in
 * the order they were made, while the Next and Prev links alone give the reading order. Editing
 * methods get a piece from New and then link it in; reading methods go back to the head first, so
 * they give the same result from any piece. The formatters use only Prepend and Append.
 */
#include "tinsel/tinsel.h"

#include <cstdio>
#include <cstdlib>

namespace tinsel {

Chain::Chain(std::string s) {
  pieces_.push_back(std::make_unique<Text>());
  // This stays the piece made first, not the head: after a Prepend it sits further in, and
  // Chain::Head walks back from it.
  first_ = pieces_.back().get();
  first_->S = std::move(s);
  first_->chain_ = this;
}

Text* Text::New(std::string s) {
  // The new piece is owned but not yet linked, so the caller must set the links on both sides.
  // Holding pieces by unique_ptr keeps their addresses fixed as the chain grows.
  chain_->pieces_.push_back(std::make_unique<Text>());
  Text* t = chain_->pieces_.back().get();
  t->S = std::move(s);
  t->chain_ = chain_;
  return t;
}

Text* Text::Head() {
  Text* t = this;
  while (t->Prev != nullptr) t = t->Prev;
  return t;
}

Text* Text::Tail() {
  Text* t = this;
  while (t->Next != nullptr) t = t->Next;
  return t;
}

Text* Text::Split(int64_t n) {
  int64_t len = static_cast<int64_t>(S.size());
  if (n > len) {
    std::fprintf(stderr, "tinsel: split index %lld beyond the piece's length %lld\n", static_cast<long long>(n),
                 static_cast<long long>(len));
    std::abort();
  }
  if (n <= 0) {
    std::fprintf(stderr, "tinsel: split index %lld must be positive\n", static_cast<long long>(n));
    std::abort();
  }
  if (n == len) return this;
  // The rest is copied out before the resize drops those bytes.
  Text* rest = New(S.substr(static_cast<size_t>(n)));
  S.resize(static_cast<size_t>(n));
  rest->Next = Next;
  rest->Prev = this;
  if (Next != nullptr) Next->Prev = rest;
  Next = rest;
  return rest;
}

Text* Text::Insert(std::string s) {
  Text* t = New(std::move(s));
  t->Prev = Prev;
  t->Next = this;
  if (Prev != nullptr) Prev->Next = t;
  Prev = t;
  return t;
}

Text* Text::Append(const std::vector<std::string>& texts) {
  Text* last = this;
  for (const std::string& s : texts) {
    Text* tail = Tail();
    Text* t = New(s);
    tail->Next = t;
    t->Prev = tail;
    last = t;
  }
  return last;
}

Text* Text::Prepend(const std::vector<std::string>& texts) {
  Text* first = this;
  // Goes backwards because each piece lands before the current head: {"x", "y"} on "z" adds "y",
  // then "x", giving "xyz".
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    Text* head = Head();
    Text* t = New(*it);
    t->Next = head;
    head->Prev = t;
    first = t;
  }
  return first;
}

std::string Text::String() {
  std::string out;
  out.reserve(static_cast<size_t>(Len()));
  for (Text* t = Head(); t != nullptr; t = t->Next) out += t->S;
  return out;
}

std::vector<char> Text::Bytes(std::vector<char> buf) {
  size_t n = static_cast<size_t>(Len());
  if (buf.capacity() < n) buf.reserve(n);
  buf.clear();
  for (Text* t = Head(); t != nullptr; t = t->Next) buf.insert(buf.end(), t->S.begin(), t->S.end());
  return buf;
}

std::pair<int64_t, platform::Error> Text::WriteTo(const std::function<platform::Error(std::string_view)>& write) {
  int64_t n = 0;
  for (Text* t = Head(); t != nullptr; t = t->Next) {
    // A failing piece adds nothing to the count.
    if (platform::Error err = write(t->S)) return {n, err};
    n += static_cast<int64_t>(t->S.size());
  }
  return {n, nullptr};
}

int64_t Text::Len() {
  int64_t n = 0;
  for (Text* t = Head(); t != nullptr; t = t->Next) n += static_cast<int64_t>(t->S.size());
  return n;
}

namespace {

class NopFormatter final : public Formatter {
 public:
  void Format(Text*) const override {}
};

class ColorFormatter final : public Formatter {
 public:
  explicit ColorFormatter(std::string params) : params_(std::move(params)) {}
  void Format(Text* t) const override {
    t->Prepend({"\x1b[" + params_ + "m"});
    t->Append({"\x1b[0m"});
  }

 private:
  std::string params_;
};

}  // namespace

const Formatter* Nop() {
  static const NopFormatter nop;
  return &nop;
}

std::shared_ptr<const Formatter> FgColor(const platform::term::Color& c) {
  std::string params = c.Sequence(false);
  // An empty owner with a plain pointer: the static formatter is never deleted, and get() still
  // equals Nop().
  if (params.empty()) return std::shared_ptr<const Formatter>(std::shared_ptr<const Formatter>(), Nop());
  return std::make_shared<ColorFormatter>(std::move(params));
}

}  // namespace tinsel
