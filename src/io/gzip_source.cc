// The gzip decoder (RFC 1952): inflates every member of the stream in turn and checks each
// member's CRC-32 and length trailer.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "io/rdf_input.h"

namespace quarn::io {
namespace {

constexpr std::size_t GZIP_INPUT_BUFFER = 32 * 1024;

class GzipSource final : public ByteSource {
 public:
  explicit GzipSource(RdfInput inner) : inner_(std::move(inner)), in_(GZIP_INPUT_BUFFER) {
    std::memset(&stream_, 0, sizeof stream_);
    // 16 + MAX_WBITS: the gzip wrapper only; zlib then verifies the CRC-32 and length.
    initialised_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipSource() override {
    if (initialised_) inflateEnd(&stream_);
  }

  std::expected<std::size_t, ReadError> read(char* out, std::size_t size) override {
    if (!initialised_) return std::unexpected(ReadError{"gzip decoder: initialisation failed"});
    if (size == 0 || finished_) return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    for (;;) {
      if (stream_.avail_in == 0 && !input_ended_) {
        auto n = inner_->read(in_.data(), in_.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) input_ended_ = true;
        stream_.next_in = reinterpret_cast<Bytef*>(in_.data());
        stream_.avail_in = static_cast<uInt>(*n);
      }
      if (stream_.avail_in == 0 && input_ended_) {
        if (member_started_ || !any_member_)
          return std::unexpected(
              ReadError{"gzip decoder: unexpected end of the compressed stream"});
        finished_ = true;
        return produced(out);
      }
      member_started_ = true;
      int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // One member done (its trailer checked); another may follow.
        any_member_ = true;
        member_started_ = false;
        inflateReset(&stream_);
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return std::unexpected(ReadError{std::string("gzip decoder: ") +
                                         (stream_.msg ? stream_.msg : "corrupt stream")});
      }
      if (stream_.avail_out == 0) return produced(out);
      // Hand out what there is rather than wait for more input.
      if (produced(out) > 0 && stream_.avail_in == 0) return produced(out);
    }
  }

 private:
  std::size_t produced(const char* out) const {
    return static_cast<std::size_t>(reinterpret_cast<const char*>(stream_.next_out) - out);
  }

  RdfInput inner_;
  std::vector<char> in_;
  z_stream stream_;
  bool initialised_ = false;
  bool input_ended_ = false;
  bool member_started_ = false;  // bytes of a member not yet completed were fed
  bool any_member_ = false;
  bool finished_ = false;
};

}  // namespace

RdfInput gzip_decoder(RdfInput inner) { return std::make_unique<GzipSource>(std::move(inner)); }

}  // namespace quarn::io
