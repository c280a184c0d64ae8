/*
 * Holds the process's one notice sink in a function-local static, built on first use.
 */
#include "converter/run_notices.h"

#include <utility>

namespace merlan {
namespace {

NoticeSink& Sink() {
  static NoticeSink sink;
  return sink;
}

}  // namespace

void SetNoticeSink(NoticeSink sink) {
  Sink() = std::move(sink);
}

void Notice(std::string_view line) {
  if (Sink()) Sink()(line);
}

}  // namespace merlan
