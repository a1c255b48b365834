// The file store: uploads of byte streams of any media type (template
// archives as "application/x-tar") and downloads of stored files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/uuid.h"
#include "platform/http/io.h"
#include "vorlasdk/record.h"

namespace vorlasdk {

class ClientCore;

// The answer of an upload: the stored file's ID.
struct UploadResponse {
  platform::UUID ID;
};
VORLASDK_RECORD(UploadResponse, Key("hash", &UploadResponse::ID))

// A downloaded file: its bytes and the answer's "Content-Type" (empty when
// the answer had none).
struct DownloadedFile {
  std::string Data;
  std::string ContentType;
};

class FilesEndpoints {
 public:
  // POST /api/v2/files with `data` as the body, streamed as it is read
  // (chunked, so a producer that fails ends the request and the server
  // never sees a complete body), and "Content-Type" set to `content_type`.
  // 201 and 200 are success.
  platform::Result<UploadResponse> Upload(const platform::Context& ctx, std::string_view content_type,
                                          std::shared_ptr<platform::http::Reader> data) const;
  // GET /api/v2/files/{id}?format=, exactly 200; the whole file in memory.
  platform::Result<DownloadedFile> Download(const platform::Context& ctx, const platform::UUID& id) const;
  // GET /api/v2/files/{id}?format={format}, the format escaped as a query
  // value.
  platform::Result<DownloadedFile> DownloadWithFormat(const platform::Context& ctx, const platform::UUID& id,
                                                      std::string_view format) const;

 protected:
  ~FilesEndpoints() = default;
  // The core of the Client this family is a base of.
  virtual const ClientCore& self() const = 0;
};

}  // namespace vorlasdk
