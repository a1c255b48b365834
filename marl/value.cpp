/*
 * Turns values into text and holds the Value constructors that need Map and Field as complete
 * types, which the header only declares. Durations and times become text when a Value is made,
 * sharing one helper for their fractional digits. DebugString works later, on the stored kind, and
 * calls itself for the elements of lists, maps and dicts.
 */
#include "marl/value.h"

#include <algorithm>

#include "marl/field.h"

namespace marl {

namespace {

// The digits of v / 10^prec after the point, trailing zeros dropped (no
// point at all for a zero fraction); `v` becomes the integer part.
std::string Fraction(uint64_t* v, int prec) {
  // Digits come off the low end, and the first nonzero one turns printing on for good, so inner
  // zeros survive: 1050 with prec 3 skips 0, keeps 5 and 0, and gives ".05" with 1 left in v.
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(*v % 10);
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    *v /= 10;
  }
  return print ? "." + digits : std::string();
}

}  // namespace

std::string DurationString(std::chrono::nanoseconds d) {
  const int64_t n = d.count();
  // Negating after the cast to unsigned keeps the smallest int64_t from overflowing.
  uint64_t u = n < 0 ? -static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u == 0) return "0s";
  if (u < 1000000000) {
    int prec;
    std::string unit;
    if (u < 1000) {
      prec = 0;
      unit = "ns";
    } else if (u < 1000000) {
      prec = 3;
      unit = "\u00b5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    std::string frac = Fraction(&u, prec);
    out = std::to_string(u) + frac + unit;
  } else {
    std::string frac = Fraction(&u, 9);
    // For 3723500000000 ns, Fraction leaves 3723 seconds and ".5"; the steps then prepend to
    // "3.5s" the "2m" and the "1h". Zero parts below the largest stay, as in "1h0m0s".
    out = std::to_string(u % 60) + frac + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return n < 0 ? "-" + out : out;
}

std::string TimeString(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch());
  // Rounding down, not toward zero, keeps the time of day nonnegative before 1970: -1 ns falls on
  // 1969-12-31 at 23:59:59.999999999.
  auto days = floor<std::chrono::days>(ns);
  year_month_day ymd{sys_days(days)};
  hh_mm_ss<nanoseconds> hms(ns - days);
  uint64_t frac = static_cast<uint64_t>(hms.subseconds().count());
  std::string fraction = Fraction(&frac, 9);
  return platform::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                           static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                           hms.minutes().count(), hms.seconds().count()) +
         fraction + "Z";
}

Value::Value(const Map& m) : v_(std::make_shared<const Map>(m)), type_("marl.Map") {}

// The field is rendered to text right here, so the value keeps no link to f.
Value::Value(const Field& f)
    : v_(std::shared_ptr<const Object>(std::make_shared<const value_detail::SnapshotObject>(
          Object::Category::kRecord, std::nullopt, "{Name:" + f.Name + " Value:" + f.Value.DebugString() + "}"))),
      type_("marl.Field") {}

Value Value::Opaque(std::string type_name, std::string debug) {
  Value v;
  v.v_ = std::shared_ptr<const Object>(
      std::make_shared<const value_detail::SnapshotObject>(Object::Category::kRecord, std::nullopt, std::move(debug)));
  v.type_ = std::move(type_name);
  return v;
}

std::string Value::DebugString() const {
  // The kind is the variant's index, so the order of Kind must match the order of the variant's
  // alternatives.
  switch (kind()) {
    case Kind::kNull: return "<nil>";
    case Kind::kBool: return AsBool() ? "true" : "false";
    case Kind::kInt: return std::to_string(AsInt());
    case Kind::kUint: return std::to_string(AsUint());
    case Kind::kDouble:
      return float32_ ? platform::Sprintf("%v", static_cast<float>(AsDouble())) : platform::Sprintf("%v", AsDouble());
    case Kind::kString: return AsString();
    case Kind::kError: return AsError().Message();
    case Kind::kList: {
      std::string out = "[";
      const List& l = AsList();
      for (size_t i = 0; i < l.size(); ++i) {
        if (i) out += " ";
        out += l[i].DebugString();
      }
      return out + "]";
    }
    case Kind::kMap: {
      std::string out = "[";
      const Map& m = AsMap();
      for (size_t i = 0; i < m.size(); ++i) {
        if (i) out += " ";
        out += "{Name:" + m[i].Name + " Value:" + m[i].Value.DebugString() + "}";
      }
      return out + "]";
    }
    case Kind::kDict: {
      std::vector<const std::pair<std::string, Value>*> entries;
      for (const auto& e : AsDict().entries) entries.push_back(&e);
      // Equal keys, possible with a multimap, keep their given order.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto* a, const auto* b) { return a->first < b->first; });
      std::string out = "map[";
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i) out += " ";
        out += entries[i]->first + ":" + entries[i]->second.DebugString();
      }
      return out + "]";
    }
    // Invalid UTF-8 is replaced here; the default handler would throw.
    case Kind::kJSON: return AsJSON().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case Kind::kObject: return AsObject().Debug();
  }
  return "";
}

}  // namespace marl
