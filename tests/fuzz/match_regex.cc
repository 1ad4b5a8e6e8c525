// Fuzz target: the stepwise search of a pattern's own program against RE2 itself. The first
// byte picks the flags (one bit each for s, m, i, x and q) and, in its three high bits, the
// memory the search's remembered steps may take (small ones make it forget them as it goes, or
// work each step out as it comes); the pattern runs to the first NUL, the text is the rest
// (valid UTF-8, as a store's texts are). Every pattern RE2 compiles must be read, and the search
// from every byte of the text must find what RE2's Match finds from there, its groups included,
// and where the first match to end ends (the least end RE2 finds a match before); and no match
// may hold a character that the program reads nowhere (long texts are cut into windows there).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"
#include "xsd/regex_program.h"
#include "xsd/stepwise_match.h"
#include "xsd/xpath_regex.h"

namespace {

[[noreturn]] void differs(std::string_view what, std::size_t from) {
  std::fprintf(stderr, "the stepwise search differs from RE2: %.*s from byte %zu\n",
               int(what.size()), what.data(), from);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 512) return 0;
  std::string flags;
  for (int bit = 0; bit < 5; ++bit) {
    if (data[0] & (1 << bit)) flags += "smixq"[bit];
  }
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t nul = input.find('\0');
  std::string_view pattern = input.substr(0, nul);
  std::string text(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
  auto re = quarn::xsd::compile_xpath_regex(pattern, flags);
  if (!re || re->ProgramSize() > 4000) return 0;
  auto program = quarn::xsd::compile_program(*re);
  if (!program) differs("the pattern is not read", 0);
  if (!quarn::util::is_valid_utf8(text)) return 0;  // a store's texts are UTF-8
  const auto unread = quarn::xsd::unread_ascii(*program);
  const int groups = 1 + re->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> expected(static_cast<std::size_t>(groups));
  std::vector<std::ptrdiff_t> slots(2 * expected.size());
  quarn::util::CancelCheck check;
  constexpr std::size_t memories[] = {quarn::xsd::STEPWISE_MEMORY, 0, 256, 1024, 4096, 16384};
  const std::size_t memory = memories[(data[0] >> 5) % std::size(memories)];
  quarn::xsd::StepwiseSearch search(*program, memory), ends(*program, memory);
  for (std::size_t from = 0; from <= text.size(); ++from) {
    bool matched = re->Match(text, from, text.size(), RE2::UNANCHORED, expected.data(), groups);
    auto found = search(text, from, slots, check);
    if (!found || *found != matched) differs("whether it matches", from);
    auto end = ends.first_end(text, from, check);
    if (!end || (*end != std::string_view::npos) != matched) differs("whether a match ends", from);
    if (matched && (!re->Match(text, from, *end, RE2::UNANCHORED, nullptr, 0) ||
                    (*end > from && re->Match(text, from, *end - 1, RE2::UNANCHORED, nullptr, 0)))) {
      differs("where the first match ends", from);
    }
    for (char c : matched ? std::string_view(expected[0]) : std::string_view()) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 128 && unread[byte]) differs("a character read nowhere is in a match", from);
    }
    for (std::size_t g = 0; matched && g < expected.size(); ++g) {
      std::ptrdiff_t begin = expected[g].data() ? expected[g].data() - text.data() : -1;
      std::ptrdiff_t end = expected[g].data() ? begin + std::ptrdiff_t(expected[g].size()) : -1;
      if (slots[2 * g] != begin || slots[2 * g + 1] != end) differs("a group's span", from);
    }
  }
  if (search(text, 0, {}, check) != RE2::PartialMatch(text, *re)) {
    differs("whether there is a match", 0);
  }
  return 0;
}
