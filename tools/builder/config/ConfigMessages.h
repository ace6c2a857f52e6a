#pragma once
// The config room's own messages (the older ones are still in
// support/Catalogue.h, which this builds on).
#include <string>

#include "tools/builder/support/Catalogue.h"

namespace builder {
namespace msg {

// ${NAME} outside a quoted value, with a quote in NAME's value: it would begin
// or end a value there, so the installer would hold keys the text does not.
inline std::string DefineQuoteOutsideValue(const std::string& name) {
  return "the value of --define " + name + " holds a \" and ${" + name +
         "} stands outside a quoted value, where the quote would begin or end one";
}

}  // namespace msg
}  // namespace builder
