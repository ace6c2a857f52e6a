// installer-builder-docs: writes the builder's man page or its bash completion,
// both rendered from the help's parts (and so from the option table's rows),
// at build time. Usage: installer-builder-docs man|bash-completion OUTPUT
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/builder/cli/CommandOptions.h"
#include "tools/builder/cli/DefaultStub.h"
#include "tools/builder/cli/HelpDocuments.h"

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "man") != 0 && strcmp(argv[1], "bash-completion") != 0)) {
    fprintf(stderr, "usage: installer-builder-docs man|bash-completion OUTPUT\n");
    return 2;
  }
  std::string text = strcmp(argv[1], "man") == 0
                         ? builder::RenderManPage(builder::HelpContents(), builder::VersionText(),
                                                  builder::kDefaultStubFromBinary)
                         : builder::RenderBashCompletion(builder::HelpContents());
  FILE* out = fopen(argv[2], "wb");
  if (!out || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
    fprintf(stderr, "installer-builder-docs: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
