#pragma once
// What a build has to say besides its result: the first error (the build
// stops there), warnings, and doubts, which --strict makes errors. Steps report
// here instead of handing error strings and note lists back and forth; the
// command line decides how each kind is shown.
#include <functional>
#include <string>
#include <vector>

namespace builder {

class Diagnostics {
 public:
  explicit Diagnostics(bool strict = false) : strict_(strict) {}

  // Records the error (the first one is the build's reason) and gives false,
  // so a step can `return diagnostics->Error(...)`.
  bool Error(const std::string& text);
  void Warning(const std::string& text);
  // Something the stub accepts but that is likely unintended: a warning, or an
  // error under --strict. False when it became an error.
  bool Doubt(const std::string& text);
  // A step begins (shown with --verbose).
  void Step(const std::string& text) const;
  void OnStep(std::function<void(const std::string&)> show) { showStep_ = std::move(show); }

  bool Failed() const { return !errors_.empty(); }
  const std::string& FirstError() const;
  // Every error in the order found: the first, and under --strict the doubts
  // the later steps still looked for.
  const std::vector<std::string>& Errors() const { return errors_; }
  // Failed by doubts under --strict alone: the steps after may still run to
  // name their own doubts (a CI log then lists every one at once), but nothing
  // may be written.
  bool OnlyDoubts() const { return !errors_.empty() && doubtErrors_ == errors_.size(); }
  const std::vector<std::string>& Warnings() const { return warnings_; }

  // While an About lives, the errors reported are about one thing, whose name
  // goes in front of them ("stub.exe: not a Windows executable"): the code
  // that finds a fault in an image need not know which file the image is.
  // Warnings and doubts are left as they are (they name what they are about
  // themselves), also when --strict makes a doubt an error.
  class About {
   public:
    About(Diagnostics* d, const std::string& subject);
    ~About();
    About(const About&) = delete;
    About& operator=(const About&) = delete;

   private:
    Diagnostics* d_;
    size_t outer_;
  };

 private:
  bool strict_;
  size_t doubtErrors_ = 0;
  std::string about_;  // the subjects in force, each followed by ": "
  std::vector<std::string> errors_, warnings_;
  std::function<void(const std::string&)> showStep_;
};

}  // namespace builder
