// Pagination of list requests: only its query form is ever sent.
#pragma once

#include <cstdint>

#include "platform/base/uuid.h"
#include "vorlasdk/record.h"
#include "vorlasdk/request_option.h"

namespace vorlasdk {

struct Pagination {
  platform::UUID AfterID;  // list items after this one; all-zero means none
  int Limit = 0;           // page size; 0 or less means none
  int Offset = 0;          // items to skip; 0 or less means none

  // Sets "after_id" (unless all-zero), "limit" and "offset" (when above 0),
  // each replacing an earlier value, and writes the query back sorted even
  // when nothing was set.
  RequestOption asRequestOption() const;
};
VORLASDK_RECORD(Pagination, Key("after_id", &Pagination::AfterID, kOmitEmpty),
                Key("limit", &Pagination::Limit, kOmitEmpty), Key("offset", &Pagination::Offset, kOmitEmpty))

}  // namespace vorlasdk
