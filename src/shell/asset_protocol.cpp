/*
 * Serves local files for the asset scheme and answers with status 403, 404, 416, 500, 200 or 206.
 * serve_asset admits the requested path through the PathScope and opens it beneath the admitting
 * folder. It takes the content type from asset_mime and reads the body with read_exact. A Range
 * header goes through parse_range, which reads only the first range of a "bytes=" header and
 * clamps it to the file size. serve_asset then caps a ranged body at kMaxRangeBytes.
 */
#include "shell/asset_protocol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "shell/log.hpp"

namespace velkamo::shell {
namespace {

// Fills `out` with exactly `length` bytes from `offset`; reaching end of file early gives false,
// and `out` may then hold only part of the bytes.
bool read_exact(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Accepts decimal digits only, covering the whole text; a sign, inner spaces or a value too large
// for 64 bits gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view asset_mime(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, so "a.b/file" gets the generic type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  // Characters go through unsigned char so tolower never sees a negative value.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {"webm", "video/webm"}, {"mp4", "video/mp4"},          {"png", "image/png"},  {"webp", "image/webp"},
      {"jpg", "image/jpeg"},  {"jpeg", "image/jpeg"},        {"glb", "model/gltf-binary"},
      {"ogg", "audio/ogg"},   {"mp3", "audio/mpeg"},         {"wav", "audio/wav"}};
  for (auto& [e, mime] : kTypes)
    if (ext == e) return mime;
  return "application/octet-stream";
}

std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  // The unit match is case-sensitive, so "Bytes=0-9" is not a range and the whole file is sent.
  if (header.substr(0, unit.size()) != unit) return std::nullopt;
  std::string_view spec = header.substr(unit.size());
  // Only the range before the first comma is kept: "bytes=0-9, 20-29" becomes "0-9".
  spec = trim(spec.substr(0, spec.find(',')));
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  ByteRange r;
  // first > last is the marker that serve_asset turns into 416.
  const ByteRange unsatisfiable{1, 0};
  if (a.empty()) {  // the last b bytes
    auto n = parse_number(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return unsatisfiable;
    // Suffix form: "bytes=-500" on 1000 bytes gives 500..999; on 200 bytes the count is clamped,
    // giving 0..199.
    r.first = size - std::min(*n, size);
    r.last = size - 1;
    return r;
  }
  auto first = parse_number(a);
  if (!first) return std::nullopt;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = parse_number(b);
    // An end before the start is not a byte range, so the whole file is sent rather than 416.
    if (!last || *last < *first) return std::nullopt;
  }
  // A start at or past the end is unsatisfiable: "bytes=100-" on 100 bytes gives 416.
  if (*first >= size) return unsatisfiable;
  r.first = *first;
  // An open or overlong end is clamped: "bytes=10-5000" on 100 bytes gives 10..99.
  r.last = std::min(last.value_or(size - 1), size - 1);
  return r;
}

AssetReply serve_asset(const AssetRequest& request, const PathScope& scope) {
  AssetReply reply;
  auto path = scope.admit_beneath(request.path);
  if (!path) {
    log::error("velkamo::shell", "asset protocol not configured to allow the path: {}", request.path);
    reply.status = 403;
    return reply;
  }
  // Regular files only (a FIFO would hold the worker until someone wrote
  // to it), opened by a walk that cannot leave the admitting folder.
  std::string error;
  // The error text is not used; any open failure, like a non-regular file, answers 404.
  int fd = beneath_ops::open_file(*path, O_RDONLY, error);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    reply.status = 404;
    return reply;
  }
  auto size = static_cast<std::uint64_t>(st.st_size);
  reply.mime = asset_mime(path->full().string());
  reply.headers["Accept-Ranges"] = "bytes";
  // The pages' origin differs from the scheme's: let their range requests read these.
  reply.headers["Access-Control-Expose-Headers"] = "Content-Range, Accept-Ranges";
  std::optional<ByteRange> range;
  if (request.range) range = parse_range(*request.range, size);
  // Only the unsatisfiable marker has first > last; every other result of parse_range keeps first
  // <= last.
  if (range && range->first > range->last) {
    ::close(fd);
    reply.status = 416;
    reply.mime.clear();
    reply.headers["Content-Range"] = "bytes */" + std::to_string(size);
    return reply;
  }
  // Without a usable range the whole file is read, uncapped, with the default status 200.
  std::uint64_t first = 0, length = size;
  if (range) {
    first = range->first;
    // A request for 0..99999999 of a large file reads 4194304 bytes and reports "bytes
    // 0-4194303/<size>".
    length = std::min(range->last - range->first + 1, kMaxRangeBytes);
    reply.status = 206;
    reply.headers["Content-Range"] =
        "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size);
  }
  // An empty file with no range reads zero bytes and succeeds.
  bool ok = read_exact(fd, first, length, reply.body);
  ::close(fd);
  if (!ok) {
    // The reset drops the content type, the headers and any partly read body.
    reply = AssetReply{};
    reply.status = 500;
  }
  return reply;
}

}  // namespace velkamo::shell
