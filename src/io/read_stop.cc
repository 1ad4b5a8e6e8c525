/*
 * Keeps one stop flag pointer per thread; scopes set it and put the previous one back, so they
 * must nest.
 */
#include "io/read_stop.h"

namespace quarn::io {
namespace {

thread_local const std::atomic<bool>* current_stop = nullptr;

}  // namespace

ReadStopScope::ReadStopScope(const std::atomic<bool>* stop) : previous_(current_stop) {
  current_stop = stop;
}

ReadStopScope::~ReadStopScope() { current_stop = previous_; }

bool reading_stopped() {
  return current_stop && current_stop->load(std::memory_order_relaxed);
}

}  // namespace quarn::io
