#pragma once
// The config room's own texts, beside the shared forms of support/MessageForms.h.
#include <cstdint>
#include <string>

namespace builder {
namespace msg {

// characters: UTF-16 units of the shortest command line the stub can build
// (the temporary folder at a drive's root); longest: what Windows starts.
inline std::string CommandLineTooLong(uint64_t characters, uint64_t longest) {
  return "RunProgram makes a command line of at least " + std::to_string(characters) + " characters, longer than the " +
         std::to_string(longest) + " Windows can start a program with: the installer could not start it";
}

// A fault found after a value that ran over a line break: most likely that
// value lacks its closing quote. line: where the fault itself is.
inline std::string ValueRunsOn(const std::string& key, unsigned line, const std::string& why) {
  return "the value of \"" + key + "\" has no closing double quote on its line; it runs on to line " +
         std::to_string(line) + ", where: " + why;
}

// ${NAME} outside a quoted value, with a quote in NAME's value: it would begin
// or end a value there, so the installer would hold keys the text does not.
inline std::string DefineQuoteOutsideValue(const std::string& name) {
  return "the value of --define " + name + " holds a \" and ${" + name +
         "} stands outside a quoted value, where the quote would begin or end one";
}

inline std::string NotUtf8Config(const char* encoding) {
  return std::string("the config text is ") + encoding + "; the stub reads UTF-8 only: save it as UTF-8";
}
inline std::string RemovedByteOrderMark() {
  return "removed the UTF-8 byte-order mark at the start of the config text (the stub would have read it as part "
         "of the first key)";
}
inline std::string KeyMissing() { return "a key is missing before \"=\""; }
inline std::string KeyNotUtf8() { return "the key is not valid UTF-8"; }
inline std::string EndsAfterKey(const std::string& key) {
  return "the text ends after the key \"" + key + "\"; expected =\"value\"";
}
inline std::string NoEqualsAfterKey(const std::string& key) { return "expected \"=\" after the key \"" + key + "\""; }
inline std::string EndsAfterEquals() { return "the text ends after \"=\"; expected a quoted value"; }
inline std::string ValueNotQuoted(const std::string& key) {
  return "the value of \"" + key + "\" must start with a double quote";
}
inline std::string ValueNotClosed(const std::string& key) {
  return "the value of \"" + key + "\" has no closing double quote";
}
inline std::string ValueNotUtf8(const std::string& key) { return "the value of \"" + key + "\" is not valid UTF-8"; }
inline std::string ConfigNotAccepted() { return "the config text is not accepted"; }
inline std::string ByteOrderMarkInKey(const std::string& key) {
  return "the text starts with a UTF-8 byte-order mark, which becomes part of the key \"" + key +
         "\"; the stub will not find that key";
}
inline std::string UnknownKey(const std::string& key) {
  return "unknown key \"" + key + "\" (keys are case-sensitive); the stub ignores it";
}
inline std::string KeyAgain(const std::string& key) {
  return "the key \"" + key + "\" is given again; the stub uses the first one";
}
inline std::string UnknownExitCodeFrom(const std::string& value) {
  return "ExitCodeFrom=\"" + value +
         "\" is not understood; the only value is \"package\" (the installer ends with the package's exit code)";
}
inline std::string ProgressNeitherYesNorNo(const std::string& value) {
  return "Progress=\"" + value + "\" is neither \"yes\" nor \"no\"; the stub shows the progress dialog for it";
}
inline std::string ExecuteFileNotInPayload(const std::string& file) {
  return "ExecuteFile \"" + file + "\" is not in the payload";
}
inline std::string DefaultExecuteFileNotInPayload(const std::string& file) {
  return "without a config the stub opens \"" + file + "\", which is not at the top of the payload";
}
inline std::string RunProgramAdvice() {
  return "add Directory=\"\" to the config text (the command line then stands as written)";
}
inline std::string RunProgramAdviceFromTemp(const std::string& value) {
  return ", or write RunProgram=\"" + value + "\" (the stub runs it from the temporary folder)";
}
inline std::string RunProgramBehindPrefix(const std::string& program, bool temp, bool directoryPresent,
                                          const std::string& commandLine, const std::string& advice) {
  return "RunProgram=\"" + program + "\" starts with " + (temp ? "%%T" : "an absolute path") + ", but " +
         (directoryPresent ? "Directory=\".\\\\\"" : "without a Directory key the stub") +
         " puts .\\ in front of it, so the installer would run " + commandLine + " and fail; " + advice;
}
inline std::string DefaultSetupNotInPayload() {
  return "the config text sets neither ExecuteFile nor RunProgram, so the stub runs \"setup.exe\", which is not at "
         "the top of the payload (a config text without pairs is not the same as no config)";
}
inline std::string RunProgramNotInPayload(const std::string& program) {
  return "RunProgram runs \"" + program + "\", which is not in the payload";
}
// ${NAME} in the config text and --define NAME=VALUE (source: the config's name).
inline std::string NotDefineArgument(const std::string& argument) {
  return "NAME=VALUE expected, NAME of letters, digits and _ (not starting with a digit); got \"" + argument +
         "\"";
}
inline std::string DefineHoldsLineBreak(const std::string& name) {
  return "the value of " + name + " holds a line break; a config value is one line";
}
inline std::string VariableNotClosed() {
  return "\"${\" without its \"}\" on the same line (write \"$${\" for a literal \"${\")";
}
inline std::string NotAVariableName(const std::string& name) {
  return "\"${" + name + "}\" is not a variable name (write \"$${\" for a literal \"${\")";
}
inline std::string VariableNotDefined(const std::string& name) {
  return "${" + name + "} is not defined: give --define " + name + "=VALUE";
}
inline std::string DefineNotUsed(const std::string& source, const std::string& name) {
  return source + ": --define " + name + " is not used (no ${" + name + "})";
}

}  // namespace msg
}  // namespace builder
