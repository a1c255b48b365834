/*
 * Uploads hand the kUpload row to Call, which sends the request and decodes the JSON answer.
 * Downloads build their path, send it with Request on the core and read the answer here, because
 * their result is raw bytes plus a header. Download is DownloadWithFormat with an empty format, so
 * both downloads share one status check and one read.
 */
#include "vorlasdk/files.h"

#include "vorlasdk/core.h"
#include "vorlasdk/endpoint.h"

namespace vorlasdk {
namespace {

constexpr Endpoint<UploadResponse> kUpload{"POST", "/api/v2/files", Status::Either(201, 200), Wrap::kNone};

}  // namespace

platform::Result<UploadResponse> FilesEndpoints::Upload(const platform::Context& ctx, std::string_view content_type,
                                                        std::shared_ptr<platform::http::Reader> data) const {
  return Call(self(), ctx, kUpload, {}, Body(std::move(data)), {WithHeader("Content-Type", std::string(content_type))});
}

platform::Result<DownloadedFile> FilesEndpoints::Download(const platform::Context& ctx,
                                                          const platform::UUID& id) const {
  return DownloadWithFormat(ctx, id, "");
}

platform::Result<DownloadedFile> FilesEndpoints::DownloadWithFormat(const platform::Context& ctx,
                                                                    const platform::UUID& id,
                                                                    std::string_view format) const {
  ASSIGN_OR_RETURN(std::string path, BuildPath("/api/v2/files/%s?format=%s", {id, format}));
  ASSIGN_OR_RETURN(platform::http::Response res, self().Request(ctx, "GET", path));
  if (res.status_code != 200) return ReadBodyAsError(&res);
  auto data = platform::http::ReadAll(*res.body);
  // The body is closed before the read's outcome is looked at, so a read that failed halfway
  // releases it too.
  res.body->Close().IgnoreError();
  if (!data) return data.error();
  return DownloadedFile{std::move(*data), res.header.Get("Content-Type")};
}

}  // namespace vorlasdk
