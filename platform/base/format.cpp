/*
 * Implements printf-style formatting over tagged FmtArg values, string quoting and formatted
 * errors. SprintfArgs scans the format, parses flags, width and precision into a Spec, and hands
 * one argument at a time to FormatOne, which picks the text for the verb and pads it. Mistakes in
 * a format do not fail: they show up inside the output as "%!" markers. ErrorfArgs formats the
 * message the same way, then scans the format again to collect the errors passed to %w. That
 * second scan must count verbs as the first one does, or causes would be paired with the wrong
 * arguments.
 */
#include "platform/base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/encoding.h"
#include "platform/base/utf8.h"

namespace platform {

namespace {

// The value -1 means not given, which differs from 0: "%.0f" asks for no decimals, while "%f"
// falls back to six.
struct Spec {
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1;
  int prec = -1;
};

// Left alignment wins over zero padding. Zeros go after a leading sign, so -5 at width 4 becomes
// "-005", and text that is not numeric gets spaces even with the 0 flag. Width counts bytes and
// text that is already wide enough is not cut.
std::string Pad(std::string s, const Spec& sp, bool numeric) {
  if (sp.width < 0 || static_cast<int>(s.size()) >= sp.width) return s;
  size_t n = static_cast<size_t>(sp.width) - s.size();
  if (sp.minus) return s + std::string(n, ' ');
  if (sp.zero && numeric) {
    size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    s.insert(at, std::string(n, '0'));
    return s;
  }
  return std::string(n, ' ') + s;
}

// Decides which characters Quote copies as they are and which it escapes; the excluded ranges are
// controls and characters that would be invisible or undefined in the output.
bool IsPrintableRune(int32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;  // C1 controls
  if (cp == 0xAD) return false;                // soft hyphen
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return false;
  if (cp >= 0x200B && cp <= 0x200F) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  // Matches the last two code points of each plane, such as U+FFFE and U+1FFFF.
  if ((cp & 0xFFFE) == 0xFFFE) return false;       // non-characters
  return true;
}

void AppendEscapedRune(std::string& out, int32_t cp) {
  char buf[16];
  if (cp < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
  }
  out += buf;
}

std::string FloatText(double f, char verb, int prec) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[512];
  if (verb == 'f' || verb == 'F') {
    std::snprintf(buf, sizeof buf, "%.*f", prec < 0 ? 6 : prec, f);
    return buf;
  }
  if (verb == 'e' || verb == 'E') {
    std::snprintf(buf, sizeof buf, verb == 'e' ? "%.*e" : "%.*E", prec < 0 ? 6 : prec, f);
    return buf;
  }
  if (prec >= 0) {
    std::snprintf(buf, sizeof buf, "%.*g", prec == 0 ? 1 : prec, f);
    return buf;
  }
  // Shortest representation that round-trips, with Go's %v exponent rule:
  // scientific when the exponent is below -4 or at least 21 (%g: 21 -> shortest digits count).
  auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  // The shortest digits come in scientific form and are laid out again by hand. For 12.5 the text
  // is "1.25e+01", which becomes digits "125" and exponent 1.
  std::string sci(buf, r.ptr);
  size_t epos = sci.find('e');
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string mant = sci.substr(0, epos);
  bool neg = !mant.empty() && mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  int threshold = verb == 'v' ? 21 : std::max<int>(static_cast<int>(digits.size()), 1);
  if (verb != 'v' && threshold < 6 && false) threshold = 6;
  std::string out;
  // Under %v the threshold is 21, so 1e20 is written out in full and 1e21 as "1e+21".
  if (exp < -4 || exp >= threshold) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char eb[16];
    // The exponent has a sign and at least two digits, as in "1e-07".
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += eb;
  } else if (exp < 0) {
    // For 0.00125 the digits are "125" and the exponent is -3, so two zeros follow the point.
    out = "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else if (static_cast<size_t>(exp + 1) >= digits.size()) {
    // The number is whole: 1500 has digits "15" and exponent 3, so two zeros are appended.
    out = digits + std::string(static_cast<size_t>(exp + 1) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(exp + 1)) + "." + digits.substr(static_cast<size_t>(exp + 1));
  }
  return neg ? "-" + out : out;
}

// The text of an argument without width, precision or flags. The %v and %s paths use it, and so do
// the error markers.
std::string PlainText(const FmtArg& a, bool plus) {
  (void)plus;
  switch (a.kind) {
    case FmtArg::Kind::kNil: return "<nil>";
    case FmtArg::Kind::kString: return a.str;
    case FmtArg::Kind::kInt: return std::to_string(a.i);
    case FmtArg::Kind::kUint: return std::to_string(a.u);
    case FmtArg::Kind::kFloat: return FloatText(a.f, 'v', -1);
    case FmtArg::Kind::kBool: return a.b ? "true" : "false";
    case FmtArg::Kind::kError: return a.err.Message();
    case FmtArg::Kind::kOther: return a.str;
  }
  return "";
}

// Shows the verb with the argument's type and value, so an int 5 passed to %s reads "%!s(int=5)".
std::string BadVerb(char verb, const FmtArg& a) {
  std::string out = "%!";
  out += verb;
  out += "(";
  if (a.kind == FmtArg::Kind::kNil) {
    out += "<nil>";
  } else {
    out += a.type_name + "=" + PlainText(a, false);
  }
  return out + ")";
}

std::string IntText(const FmtArg& a, int base, bool upper, const Spec& sp) {
  bool neg = a.kind == FmtArg::Kind::kInt && a.i < 0;
  // Negating in unsigned arithmetic gives the correct magnitude for the smallest int64 as well.
  uint64_t mag = a.kind == FmtArg::Kind::kInt ? (neg ? 0 - static_cast<uint64_t>(a.i) : static_cast<uint64_t>(a.i))
                                              : a.u;
  // Room for the longest case, 64 binary digits.
  char buf[80];
  auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, r.ptr);
  if (upper)
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Precision sets a minimum number of digits and is applied before the sign and prefix, which do
  // not count towards it: 5 under "%.3d" is "005" and -5 is "-005".
  if (sp.prec >= 0 && static_cast<int>(digits.size()) < sp.prec)
    digits.insert(0, std::string(static_cast<size_t>(sp.prec) - digits.size(), '0'));
  std::string prefix;
  if (sp.sharp && base == 16) prefix = upper ? "0X" : "0x";
  if (sp.sharp && base == 8) prefix = "0";
  std::string sign = neg ? "-" : (sp.plus ? "+" : (sp.space ? " " : ""));
  return sign + prefix + digits;
}

std::string HexOfBytes(std::string_view s, bool upper) {
  std::string out;
  for (unsigned char c : s) {
    out += upper ? static_cast<char>(std::toupper(HexDigit(c >> 4))) : HexDigit(c >> 4);
    out += upper ? static_cast<char>(std::toupper(HexDigit(c))) : HexDigit(c);
  }
  return out;
}

std::string FormatOne(char verb, const Spec& sp, const FmtArg& a) {
  using K = FmtArg::Kind;
  switch (verb) {
    case 'T': return Pad(a.kind == K::kNil ? std::string("<nil>") : a.type_name, sp, false);
    case 'v':
    case 's':
    case 'w': {
      // %w takes errors only; an accepted error prints just as it does under %s, and ErrorfArgs
      // records it as a cause separately.
      if (verb == 'w' && a.kind != K::kError) return BadVerb('w', a);
      // Numbers and booleans have their own verbs, so %s reports them instead of printing them; %v
      // accepts them.
      if (verb == 's' && (a.kind == K::kInt || a.kind == K::kUint || a.kind == K::kFloat || a.kind == K::kBool))
        return BadVerb('s', a);
      if (a.kind == K::kFloat && verb == 'v') return Pad(FloatText(a.f, 'v', sp.prec), sp, true);
      if ((a.kind == K::kInt || a.kind == K::kUint) && verb == 'v') return Pad(IntText(a, 10, false, sp), sp, true);
      std::string t = PlainText(a, sp.plus);
      // Precision shortens strings, counted in bytes: "hello" under "%.3s" is "hel". Errors and
      // other kinds are not shortened.
      if (sp.prec >= 0 && a.kind == K::kString && static_cast<int>(t.size()) > sp.prec)
        t = t.substr(0, static_cast<size_t>(sp.prec));
      return Pad(t, sp, false);
    }
    case 'd':
      if (a.kind != K::kInt && a.kind != K::kUint) return BadVerb('d', a);
      return Pad(IntText(a, 10, false, sp), sp, true);
    case 'b':
      if (a.kind != K::kInt && a.kind != K::kUint) return BadVerb('b', a);
      return Pad(IntText(a, 2, false, sp), sp, true);
    case 'o':
      if (a.kind != K::kInt && a.kind != K::kUint) return BadVerb('o', a);
      return Pad(IntText(a, 8, false, sp), sp, true);
    case 'x':
    case 'X':
      if (a.kind == K::kInt || a.kind == K::kUint) return Pad(IntText(a, 16, verb == 'X', sp), sp, true);
      if (a.kind == K::kString || a.kind == K::kOther) return Pad(HexOfBytes(a.str, verb == 'X'), sp, false);
      return BadVerb(verb, a);
    case 'c':
      if (a.kind != K::kInt && a.kind != K::kUint) return BadVerb('c', a);
      {
        int32_t cp = static_cast<int32_t>(a.kind == K::kInt ? a.i : static_cast<int64_t>(a.u));
        std::string out;
        AppendRune(out, cp);
        return Pad(out, sp, false);
      }
    case 'q':
      if (a.kind == K::kString || a.kind == K::kOther) return Pad(Quote(a.str), sp, false);
      if (a.kind == K::kError) return Pad(Quote(a.err.Message()), sp, false);
      if (a.kind == K::kInt || a.kind == K::kUint) {
        Spec none;
        // An integer is turned into its character with an empty Spec, so padding cannot end up
        // inside the quotes. Quote then escapes it, and its double quotes are swapped for single
        // ones: 65 gives 'A'. Padding comes last.
        std::string ch = FormatOne('c', none, a);
        std::string q = Quote(ch);
        return Pad("'" + q.substr(1, q.size() - 2) + "'", sp, false);
      }
      return BadVerb('q', a);
    case 't':
      if (a.kind != K::kBool) return BadVerb('t', a);
      return Pad(a.b ? "true" : "false", sp, false);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
      double f;
      if (a.kind == K::kFloat) {
        f = a.f;
      } else {
        // Integers are not converted to floating point, so an int 3 under %f gives "%!f(int=3)".
        return BadVerb(verb, a);
      }
      std::string t = FloatText(f, verb, sp.prec);
      if (sp.plus && f >= 0) t = "+" + t;
      return Pad(t, sp, true);
    }
    default: return BadVerb(verb, a);
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    int32_t cp = DecodeRune(s, i, &len);
    // A negative result is handled as a byte that cannot be decoded. It is escaped alone and
    // decoding resumes at the very next byte, so valid text after a bad byte survives.
    if (cp < 0) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += HexDigit(c >> 4);
      out += HexDigit(c);
      i += 1;
      continue;
    }
    switch (cp) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (IsPrintableRune(cp)) {
          // Copies the original bytes, so printable text outside ASCII stays readable.
          out.append(s.substr(i, len));
        } else if (cp < 0x80) {
          out += "\\x";
          out += HexDigit(cp >> 4);
          out += HexDigit(cp);
        } else {
          AppendEscapedRune(out, cp);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Arguments are used strictly from left to right, with argi as the next one. A verb other than %%
// takes one argument even if it does not suit it, so one wrong verb does not shift those after it.
std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t argi = 0;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    // A lone % at the end, or one followed only by flags and numbers, leaves a marker and ends the
    // scan; the test is repeated after the numbers are parsed.
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    // Flags may come in any order and may repeat. A leading 0 is taken here, so "%05d" means zero
    // padding with width 5, while the zero in "%10d" belongs to the width.
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') sp.minus = true;
      else if (f == '+') sp.plus = true;
      else if (f == '#') sp.sharp = true;
      else if (f == '0') sp.zero = true;
      else if (f == ' ') sp.space = true;
      else break;
    }
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
      // The first digit replaces the -1 of an absent width with 0, so "12" builds up as 1 and then
      // 12.
      sp.width = (sp.width < 0 ? 0 : sp.width) * 10 + (format[i] - '0');
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point without digits means precision 0, not an absent precision.
      sp.prec = 0;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        sp.prec = sp.prec * 10 + (format[i] - '0');
        ++i;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Running out of arguments marks this verb and goes on, so the rest of the format still
    // appears.
    if (argi >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    out += FormatOne(verb, sp, args[argi++]);
  }
  // Arguments left over are listed after the text: "%d" with the ints 1 and 2 gives "1%!(EXTRA
  // int=2)".
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      const FmtArg& a = args[k];
      out += a.kind == FmtArg::Kind::kNil ? std::string("<nil>") : a.type_name + "=" + PlainText(a, false);
    }
    out += ")";
  }
  return out;
}

namespace {

// Keeps the finished message, so the arguments are not needed later. The causes are held beside it
// for Unwrap, and their number decides the type name.
class FormattedError final : public ErrorValue {
 public:
  FormattedError(std::string msg, std::string detail_msg, std::vector<Error> causes, SourceLocation loc)
      : msg_(std::move(msg)), detail_msg_(std::move(detail_msg)), causes_(std::move(causes)), loc_(loc) {}
  std::string Message() const override { return msg_; }
  std::vector<Error> Unwrap() const override { return causes_; }
  std::string TypeName() const override {
    return causes_.empty() ? "*errors.errorString" : causes_.size() == 1 ? "*fmt.wrapError" : "*fmt.wrapErrors";
  }
  bool Detail(ErrorDetail* out) const override {
    // May be shorter than the full message: when the cause is the last thing printed, it is left
    // out here because it shows its own detail.
    out->msg = detail_msg_;
    out->func = loc_.function_name();
    out->loc = std::string(loc_.file_name()) + ":" + std::to_string(loc_.line());
    return true;
  }

 private:
  std::string msg_;
  std::string detail_msg_;
  std::vector<Error> causes_;
  SourceLocation loc_;
};

// Counts the verbs in a format up to `end`, so the arguments of its prefix are known.
size_t CountVerbs(std::string_view f) {
  size_t n = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    ++i;
    while (i < f.size() && std::strchr("-+#0 .0123456789", f[i])) ++i;
    // "%%" takes no argument and is not counted, so "%d of %5.2f%%" counts two.
    if (i < f.size() && f[i] != '%') ++n;
  }
  return n;
}

}  // namespace

Error ErrorfArgs(const FormatAt& format, std::vector<FmtArg> args) {
  // The text is complete before the causes are collected, so a %w given something other than an
  // error still leaves its marker in the message but adds no cause.
  std::string msg = SprintfArgs(format.format, args);
  std::vector<Error> causes;
  {
    // Collect %w arguments in order.
    size_t argi = 0;
    std::string_view f = format.format;
    for (size_t i = 0; i < f.size(); ++i) {
      if (f[i] != '%') continue;
      ++i;
      while (i < f.size() && std::strchr("-+#0 .0123456789", f[i])) ++i;
      if (i >= f.size()) break;
      if (f[i] == '%') continue;
      // argi has to advance for each verb except %%, as in SprintfArgs. For "%d: %w" the number is
      // argument 0 and the error argument 1.
      if (argi < args.size() && f[i] == 'w' && args[argi].kind == FmtArg::Kind::kError)
        causes.push_back(args[argi].err);
      ++argi;
    }
  }
  // A format ending in ": %w" prints its own link as the text before the cause.
  std::string detail = msg;
  std::string_view f = format.format;
  // Applies when one cause was collected and the format ends with it. "open %s: %w" with "a" and
  // an error e has the detail "open a", while the message goes on with the text of e. In other
  // cases the detail equals the message.
  if (causes.size() == 1 && f.size() >= 4 && f.substr(f.size() - 4) == ": %w") {
    std::string_view prefix = f.substr(0, f.size() - 4);
    size_t n = CountVerbs(prefix);
    // The error's own argument is left out, since SprintfArgs would otherwise append it to the
    // prefix as an extra one. The minimum keeps the range inside args when the format has more
    // verbs than arguments.
    std::vector<FmtArg> head(args.begin(), args.begin() + static_cast<long>(std::min(n, args.size())));
    detail = SprintfArgs(prefix, head);
  }
  return Error(
      std::make_shared<const FormattedError>(std::move(msg), std::move(detail), std::move(causes), format.loc));
}

}  // namespace platform
