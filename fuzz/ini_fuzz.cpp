// INI files on any bytes: the document read writes out a text that reads
// back as the same document, and lookups of what was read find it.
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_support.h"
#include "runtime/ini_file.h"

namespace {

void read_document(IniDocument& doc, const std::string& path) {
  BasicString name(path.c_str());
  doc.read_file(name);
}

bool same(const BasicString& a, const BasicString& b) {
  return a.len == b.len && std::memcmp(a.c_str(), b.c_str(), a.len) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string path = fuzz::write_scratch_file("settings.ini", data, size);
  IniDocument doc;
  read_document(doc, path);
  if (doc.dirty) std::abort();
  const BasicString written = doc.written_text();

  // Every key read is found under its section (the first of equal names).
  for (int32_t s = 0; s < doc.sections.count && s < 16; ++s) {
    const IniSection& section = doc.sections.items[s];
    for (int32_t k = 0; k < section.entries.count && k < 16; ++k) {
      const BasicString value = doc.get_value(section.name, section.entries.items[k].key);
      if (value.len == 0) std::abort();
    }
  }

  const std::string again_path =
      fuzz::write_scratch_file("again.ini", reinterpret_cast<const uint8_t*>(written.c_str()), written.len);
  IniDocument again;
  read_document(again, again_path);
  if (!same(again.written_text(), written)) std::abort();

  // A new key in a section read is found at once.
  if (doc.sections.count > 0) {
    const BasicString section(doc.sections.items[0].name);
    doc.put_value(section, "fuzz-new-key", "1");
    if (doc.get_value(section, "fuzz-new-key").compare_cstr("1") != 0) std::abort();
  }
  doc.dirty = 0;  // nothing is written back
  return 0;
}
