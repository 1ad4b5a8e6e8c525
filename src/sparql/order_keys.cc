/*
 * Stores each row as a fixed-width run of places in one shared term table and compares rows
 * through those runs. put fills or replaces a run, compare walks its key columns, and carried
 * reads the columns after them. A place has meaning only in the table that gave it, so tidy has to
 * replace terms_ and places_ together.
 */
#include "sparql/order_keys.h"

#include "sparql/term_order.h"

namespace quarn::sparql {

namespace {

// An absent term sorts before a present one, and two absent terms are equal.
std::weak_ordering order_views(const std::optional<rdf::TermView>& a, const std::optional<rdf::TermView>& b) {
  if (!a || !b) return a.has_value() <=> b.has_value();
  return order_terms(*a, *b);
}

}  // namespace

OrderKeys::OrderKeys(std::vector<bool> descending, std::size_t carried)
    : descending_(std::move(descending)), width_(descending_.size() + carried),
      terms_(std::make_unique<rdf::TermTable>()) {}

void OrderKeys::put(std::size_t row, std::span<const std::optional<rdf::Term>> keys,
                    std::span<const std::optional<rdf::Term>> carried) {
  // `keys` needs at least this many entries, and `row` must not exceed rows_.
  const std::size_t n = descending_.size();
  std::vector<std::uint32_t>& places = scratch_;
  places.assign(width_, ABSENT);
  for (std::size_t i = 0; i < n; ++i) {
    if (keys[i]) places[i] = terms_->place(*keys[i]);
  }
  // Surplus carried terms are ignored; missing ones stay ABSENT.
  for (std::size_t i = 0; i < carried.size() && n + i < width_; ++i) {
    if (carried[i]) places[n + i] = terms_->place(*carried[i]);
  }
  if (row == rows_) {
    places_.insert(places_.end(), places.begin(), places.end());
    ++rows_;
  } else {
    std::copy(places.begin(), places.end(), places_.begin() + static_cast<std::ptrdiff_t>(row * width_));
  }
}

std::weak_ordering OrderKeys::compare(std::size_t a, std::size_t b) const {
  for (std::size_t i = 0; i < descending_.size(); ++i) {
    const std::uint32_t x = places_[a * width_ + i], y = places_[b * width_ + i];
    if (x == y) continue;  // the same term
    // The reversal covers absent keys too, so they come last under a descending key.
    if (auto c = order_views(view(x), view(y)); c != 0) return descending_[i] ? 0 <=> c : c;
  }
  return std::weak_ordering::equivalent;
}

std::weak_ordering OrderKeys::compare(std::span<const std::optional<rdf::Term>> keys, std::size_t b) const {
  for (std::size_t i = 0; i < descending_.size(); ++i) {
    std::optional<rdf::TermView> x;
    if (keys[i]) x = rdf::TermView::of(*keys[i]);
    if (auto c = order_views(x, view(places_[b * width_ + i])); c != 0) return descending_[i] ? 0 <=> c : c;
  }
  return std::weak_ordering::equivalent;
}

std::optional<rdf::Term> OrderKeys::carried(std::size_t row, std::size_t column) const {
  const std::uint32_t place = places_[row * width_ + descending_.size() + column];
  if (place == ABSENT) return std::nullopt;
  return terms_->term(place);
}

void OrderKeys::tidy(util::CancelCheck& check) {
  // With 100,000 places the table may hold up to 265,536 terms before it is rebuilt.
  if (terms_->size() <= 2 * places_.size() + TIDY_SLACK) return;
  auto kept = std::make_unique<rdf::TermTable>();
  std::vector<std::uint32_t> moved(terms_->size(), ABSENT);
  std::vector<std::uint32_t> places(places_.size());
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (check.stop_step()) return;
    const std::uint32_t place = places_[i];
    // `moved` maps old places to new ones, so a term named by several slots is copied once.
    if (place != ABSENT && moved[place] == ABSENT) moved[place] = kept->place(terms_->view(place));
    places[i] = place == ABSENT ? ABSENT : moved[place];
  }
  terms_ = std::move(kept);
  places_ = std::move(places);
}

}  // namespace quarn::sparql
