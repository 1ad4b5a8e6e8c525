/*
 * Pins the exact wording of the engine's error texts and of the byte sizes printed inside them.
 */
#include <gtest/gtest.h>

#include "engine/error/request_error.h"
#include "engine/error/view_error.h"

namespace quarn::engine {
namespace {

TEST(FormatByteSize, UnitsAndRounding) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding: 1048575 is one byte short of a MiB, so it stays in KiB,
  // and 1023.999 is printed as 1024.0. TiB is the largest unit reached here, so 2^52 bytes divided
  // by 2^40 gives 4096.0 TiB.
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},
      {1073741824, "1.0 GiB"},
      {std::uint64_t{1} << 40, "1.0 TiB"},
      {std::uint64_t{1} << 52, "4096.0 TiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_byte_size(c.bytes), c.text) << c.bytes;
}

TEST(ErrorTexts, EveryVariant) {
  struct Case {
    std::string got, expected;
  };
  // A request error that wraps a view or storage error prints the inner text without a prefix of
  // its own, even through two wrappers, as with the "disk" case. The refusal text is the same from
  // both error types, and the fixture's is_refusal() matches on it.
  const Case cases[] = {
      {ViewError::access_denied().to_string(), "access denied by policy"},
      {ViewError::over_memory_ceiling(1536, 1024).to_string(),
       "query cancelled: the process grew 1.5 KiB past its resting set, over the 1.0 KiB ceiling "
       "(raise it or remove it with --max-query-memory)"},
      {ViewError::unknown_term(core::TermId::make(core::TermKind::Iri, 5)).to_string(),
       "term Iri#5 is not in the dictionary — the store may be corrupt"},
      {ViewError::ephemeral_exhausted().to_string(), "too many unknown terms in one query"},
      {ViewError::over_memory_ceiling(1, 2).debug(), "OverMemoryCeiling { used: 1, limit: 2 }"},
      {RequestError::view(ViewError::access_denied()).to_string(), "access denied by policy"},
      {RequestError::access_denied().to_string(), "access denied by policy"},
      {RequestError::storage(store::StorageError::corruption("bad row")).to_string(),
       "corrupt store: bad row"},
      {RequestError::view(ViewError::storage(store::StorageError::io("disk"))).to_string(),
       "storage i/o failed: disk"},
      {RequestError::io("LOAD <x>: not a regular file").to_string(), "io error: LOAD <x>: not a regular file"},
      {RequestError::evaluation({"boom"}).to_string(), "query evaluation failed: boom"},
      {RequestError::message("as is").to_string(), "as is"},
      {RequestError::syntax({"unexpected", 2, 3}).to_string(),
       "SPARQL syntax error: line 2 column 3: unexpected"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace quarn::engine
