/*
 * Opens the shapes file, then validates the store against it inside one scoped write. The format
 * and the file are settled first, so a bad extension or a file that does not open returns before
 * the write begins. The lambda then counts leftover graphs, runs the validation and turns either
 * kind of failure into a RequestError.
 */
#include "engine/database/validate_request.h"

#include "engine/database/load_source.h"
#include "engine/query/leftover_graphs.h"
#include "io/rdf_input.h"
#include "util/error.h"

namespace quarn::engine {

std::expected<ValidationAnswer, RequestError> run_validate(Database& database,
                                                           std::string_view shapes,
                                                           std::string_view engine,
                                                           util::CancelFlag* cancel) {
  QUARN_TRY(io::RdfFormat format,
            format_from_extension(shapes, "; validate reads the format from the extension only"));
  auto input = io::open_rdf_input(shapes);
  if (!input) {
    return std::unexpected(RequestError::open(input.error().message, input.error().error_number));
  }
  std::string path(shapes);
  return database.with_scoped_write(
      [&](store::Storage& storage) -> std::expected<ValidationAnswer, RequestError> {
        // Read before run_validation, so the counts describe the store as this request found it.
        QUARN_TRY(auto leftovers, leftover_validation_graphs(storage));
        auto outcome = run_validation(storage, std::move(*input), format, path, engine, nullptr,
                                      cancel);
        if (!outcome) {
          if (auto* shacl = std::get_if<shacl::ShaclError>(&outcome.error())) {
            // An interruption gets the fixed message shared by stopped requests instead of the
            // SHACL error's own text.
            if (shacl->kind() == shacl::ShaclError::Kind::Interrupted) {
              return std::unexpected(RequestError::interrupted());
            }
            return std::unexpected(RequestError::message(shacl->to_string()));
          }
          return std::unexpected(std::get<RequestError>(std::move(outcome.error())));
        }
        return ValidationAnswer{*outcome, std::move(leftovers)};
      });
}

}  // namespace quarn::engine
