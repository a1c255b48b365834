/*
 * Turns paging fields into a request option that edits query values, holding its own copy so the
 * option can outlive the Pagination.
 */
#include "vorlasdk/pagination.h"

#include <string>

namespace vorlasdk {

RequestOption Pagination::asRequestOption() const {
  Pagination p = *this;
  return QueryOption([p](platform::http::Values& q) {
    if (!p.AfterID.IsNil()) q.Set("after_id", p.AfterID.String());
    if (p.Limit > 0) q.Set("limit", std::to_string(p.Limit));
    if (p.Offset > 0) q.Set("offset", std::to_string(p.Offset));
  });
}

}  // namespace vorlasdk
