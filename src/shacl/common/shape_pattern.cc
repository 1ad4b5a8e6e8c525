/*
 * Turns a pattern and its flags into a shared compiled regex, or an error naming the flag or
 * pattern at fault.
 */
#include "shacl/common/shape_pattern.h"

#include "xsd/xpath_regex.h"

namespace quarn::shacl {

std::expected<std::shared_ptr<const RE2>, ShapePatternError> compile_shape_pattern(
    std::string_view pattern, std::string_view flags, const EngineDifferences& engine) {
  // Flags come first, so an unknown flag is reported even when the pattern is bad too.
  xsd::XPathFlags read = xsd::read_xpath_flags(flags);
  if (read.unknown && engine.refuses_unknown_flags) {
    return std::unexpected(
        ShapePatternError{ShapePatternError::Kind::UnknownFlag, std::string(1, *read.unknown)});
  }
  // With quote cleared, flag q no longer makes the pattern literal text.
  if (!engine.reads_flag_q) read.quote = false;
  auto compiled = xsd::compile_xpath_pattern(pattern, read);
  if (!compiled) {
    return std::unexpected(ShapePatternError{ShapePatternError::Kind::Pattern, compiled.error()});
  }
  return std::shared_ptr<const RE2>(std::move(*compiled));
}

}  // namespace quarn::shacl
