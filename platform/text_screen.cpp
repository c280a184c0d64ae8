/*
 * Holds the one screen image, zeroed when first asked for, and a borrowed pointer to at most one
 * observer, which NotifyScreenChanged calls.
 */
#include "platform/text_screen.h"

namespace merlan {
namespace {

ScreenObserver* installedObserver = nullptr;

}  // namespace

TextScreenImage& VideoMemory() {
  static TextScreenImage image{};
  return image;
}

ScreenObserver* SetScreenObserver(ScreenObserver* observer) {
  ScreenObserver* previous = installedObserver;
  installedObserver = observer;
  return previous;
}

void NotifyScreenChanged() {
  if (installedObserver != nullptr) installedObserver->ScreenChanged();
}

}  // namespace merlan
