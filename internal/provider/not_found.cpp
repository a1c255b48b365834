#include "internal/provider/not_found.h"

#include "vorlasdk/error.h"

namespace provider {

bool isNotFound(const platform::Error& err) { return vorlasdk::IsNotFound(err); }

}  // namespace provider
