#include "tools/builder/support/Diagnostics.h"

#include "tools/builder/support/SupportMessages.h"

namespace builder {

bool Diagnostics::Error(const std::string& text) {
  errors_.push_back(about_ + text);
  return false;
}

void Diagnostics::Warning(const std::string& text) { warnings_.push_back(text); }

bool Diagnostics::Doubt(const std::string& text) {
  if (strict_) {  // named as a warning would be: no About in front
    errors_.push_back(msg::ErrorUnderStrict(text));
    ++doubtErrors_;
    return false;
  }
  Warning(text);
  return true;
}

void Diagnostics::Step(const std::string& text) const {
  if (showStep_) showStep_(text);
}

const std::string& Diagnostics::FirstError() const {
  static const std::string kNone;
  return errors_.empty() ? kNone : errors_.front();
}

Diagnostics::About::About(Diagnostics* d, const std::string& subject) : d_(d), outer_(d->about_.size()) {
  d_->about_ += subject + ": ";
}

// Cuts the prefix back to its length before this subject, so nested objects must end in reverse
// order: "a: b: " returns to "a: ".
Diagnostics::About::~About() { d_->about_.resize(outer_); }

}  // namespace builder
