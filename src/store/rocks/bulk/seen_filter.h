#pragma once
// SeenFilter: a Bloom filter over the term rows created during a bulk load on a store whose
// dictionary was empty when the load began. A row whose bits are not all set was never
// created, so it is new without a dictionary read. The hash and the seven probe positions
// are fixed, so a filter's answers are the same on every build.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quarn::store::rocks::bulk {

// Two 64-bit hashes of a byte string; `h2` is always odd.
struct SeenHash {
  std::uint64_t h1;
  std::uint64_t h2;
};
SeenHash seen_hash(std::string_view bytes);

inline constexpr int SEEN_PROBES = 7;

// The seven bit positions of a hash in a filter of `bits` bits, each below `bits`.
std::array<std::uint64_t, SEEN_PROBES> seen_positions(SeenHash hash, std::uint64_t bits);

class SeenFilter {
 public:
  // A zeroed filter of `words` 64-bit words (at least one). The pages are zeroed lazily by
  // the system, so a large filter costs memory only where bits get set.
  explicit SeenFilter(std::uint64_t words);

  // True when all seven bits of the row are set.
  bool probe(std::string_view row) const;
  // Sets the seven bits of the row; counts every insertion, also a repeated one.
  void insert(std::string_view row);

  std::uint64_t bits() const { return bits_; }
  std::uint64_t count() const { return count_; }
  bool bit(std::uint64_t position) const { return (words_[position >> 6] >> (position & 63)) & 1; }

 private:
  // Anonymous pages, zero until touched, mapped with huge pages where the system allows:
  // seven random probes per row would otherwise miss the translation cache every time.
  struct Unmap {
    std::size_t bytes;
    void operator()(std::uint64_t* p) const;
  };
  std::unique_ptr<std::uint64_t[], Unmap> words_;
  std::uint64_t bits_;
  std::uint64_t count_ = 0;
};

}  // namespace quarn::store::rocks::bulk
