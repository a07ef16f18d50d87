// The rules on the library's file and its loaded module's headers: the file as long as its
// headers say, the DLLs it imports, the protections its image asks for, its version resource.
#include <windows.h>

#include <string>

#include "host/check/rules.h"
#include "host/contract/image_file.h"
#include "host/contract/loaded_image.h"
#include "host/harness/windows/host_library.h"
#include "host/harness/windows/windows_io.h"

namespace tarvek::host::rules {

using namespace contract;

// The file's own bytes: as long as its headers describe (a download cut short or padded is not),
// and their SHA-256, to compare with the release's SHA256SUMS.
void CheckFile(Checker& c, const std::string& bytes) {
  const ImageFacts facts = ReadImageFacts(bytes);
  const Detail digest{"sha256", "SHA-256", Sha256Hex(bytes)};
  const std::string size = std::to_string(bytes.size()) + " bytes";
  if (facts.cutInHeaders)
    c.Rule(kRuleFile, false, size + ", which end inside its headers (cut short)", digest);
  else if (!facts.image)
    c.Rule(kRuleFile, false, size + ", not a Windows image", digest);
  else if (facts.sixtyFourBit)
    c.Rule(kRuleFile, false,
           size + ", an image for " + MachineOf(facts) + "; the host loads 32-bit x86 DLLs only",
           digest);
  else if (!facts.dll)
    c.Rule(kRuleFile, false, size + ", a Windows program, not a DLL", digest);
  else if (facts.describedSize == 0)
    c.Rule(kRuleFile, false, size + ", too few for the headers it starts with", digest);
  else if (facts.describedSize != bytes.size())
    c.Rule(kRuleFile, false,
           size + " where its headers describe " + std::to_string(facts.describedSize) +
               (facts.describedSize > bytes.size() ? " (cut short)" : " (bytes added after it)"),
           digest);
  else
    c.Rule(kRuleFile, true, size + ", as its headers describe", digest);
}

void CheckImports(Checker& c, HMODULE module) {
  std::string names;
  std::string why;
  for (const std::string& name : ImportedNames(module)) {
    names += (names.empty() ? "" : ", ") + name;
    std::string where;
    if (!ImportAllowed(name, where))
      why += (why.empty() ? "" : ", ") + name + (where.empty() ? "" : " (" + where + ")");
  }
  if (!why.empty())
    c.Rule(kRuleImports, false, "needs DLLs that are not part of Windows: " + why);
  else
    c.Rule(kRuleImports, true, names.empty() ? "none at all" : "only system DLLs: " + names);
}

// What a binary scanner reads of the file: ASLR, DEP and SEH protection (no handlers, or a table
// of them), relocations and no writable code, which the host requires; the load configuration's
// CFG data and stack cookie, reported as information.
void CheckProtections(Checker& c, const std::string& bytes) {
  const ImageProtections p = ReadProtections(bytes);
  std::string why;
  const auto lacks = [&](bool has, const char* what) {
    if (!has) why += (why.empty() ? "" : "; ") + std::string(what);
  };
  lacks(p.aslr, "no ASLR (dynamic base)");
  lacks(p.dep, "no DEP (NX compatible)");
  lacks(p.sehProtected(), "no SEH protection (neither the no-handler flag nor a handler table)");
  lacks(p.relocations, "no relocations");
  lacks(p.writableCode.empty(),
        ("section " + p.writableCode + " is writable and executable").c_str());
  std::string information = "load configuration: ";
  if (!p.loadConfiguration) {
    information += "none (no CFG, no stack cookie)";
  } else {
    information += p.controlFlowGuard ? "CFG" : "no CFG";
    information += p.securityCookie ? ", stack cookie" : ", no stack cookie";
  }
  const std::string seh =
      p.noSeh ? "no SEH handlers" : std::to_string(p.safeSehHandlers) + " SafeSEH handlers";
  c.Rule(kRuleProtections, why.empty(),
         why.empty() ? "ASLR, DEP, " + seh + ", no writable code" : why,
         {"information", "", information});
}

void CheckVersionResource(Checker& c, const std::string& path, std::string& original) {
  const std::string version = FileVersion(path, original);
  c.Rule(kRuleVersionResource, !version.empty(),
         version.empty() ? "none"
                         : "file version " + version + (original.empty() ? "" : ", " + original));
}

}  // namespace tarvek::host::rules
