#pragma once
// How an item path from the archive becomes a path below the output folder.
// Pure text rules (no Windows headers), so they build and are tested natively.
//
// The archive is untrusted input: a component that Windows' own path rules
// would turn into a parent reference or a device name could write outside the
// output folder or into a device, so such an item is refused as a whole rather
// than renamed (a renamed item would silently land somewhere the archive did
// not say).
#include <cstdint>
#include "base/OwnedList.h"
#include "base/Strings.h"

enum class ComponentKind {
  Ordinary,  // kept as it is
  Parent,    // exactly "..": dropped
  Unsafe,    // refuses the whole item
};

// Judges one component (the text between two separators; may be empty).
// Unsafe are: a colon anywhere (a drive-relative "C:" or a stream name); a
// component made only of dots and blanks that holds at least two dots but is not
// exactly ".." ("...", ". .", ".. "), since Windows strips trailing dots and
// blanks and may end up with ".."; a device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, CONIN$, CONOUT$, in any case, also with an extension or trailing
// blanks, as in "aux.txt" or "nul ").
ComponentKind ClassifyItemComponent(const WChar* text, uint32_t length);

// Splits an item path at every backslash and slash into components, with the
// ".." components dropped. False (and no components) when the path is empty or a
// component is unsafe.
bool SplitItemPath(const WideString& path, OwnedList<WideString>& components);
