// INI documents. theIni itself is defined with the other runtime globals, in
// the order of their exit handlers.
#include "runtime/ini_file.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_names.h"
#include "runtime/file_replacement.h"
#include "runtime/line_reader.h"
#include "runtime/packed_archive.h"
#include "runtime/runtime_error.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_space(const std::string& s, size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// Up to the first blank, tab, carriage return, line feed or "=".
size_t word_end(const std::string& s, size_t i) {
  while (i < s.size() && !is_space(s[i]) && s[i] != '=') ++i;
  return i;
}

bool same_name(const BasicString& a, const BasicString& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

template <typename T>
void remove_moving_last(GrowArray<T>& array, int32_t index) {
  const int32_t last = array.count - 1;
  if (index != last) array.items[index] = std::move(array.items[last]);
  array.items[last] = T();
  array.count = last;
}

int32_t find_section(const IniDocument& doc, const BasicString& name) {
  for (int32_t i = 0; i < doc.sections.count; ++i) {
    if (same_name(doc.sections.items[i].name, name)) return i;
  }
  return -1;
}

int32_t find_key(const IniSection& section, const BasicString& key) {
  for (int32_t i = 0; i < section.entries.count; ++i) {
    if (same_name(section.entries.items[i].key, key)) return i;
  }
  return -1;
}

// Reading collects sections and keys in vectors, which grow by doubling, so
// that a file is read in time that grows with its lines. The document then
// gets the section array that appending them one by one would have given, at
// the document's read step, and each section its keys in a block of just
// their number, that grows at this step when a key is put: a section of one
// key holds one entry, not a first block of 32.
constexpr int32_t kReadKeyStep = 32;

struct DocumentBeingRead {
  std::vector<IniSection> sections;  // kept so far
  BasicString name;                  // of the section being read
  std::vector<IniEntry> entries;     // its keys so far
  int64_t held = 0;                  // counted against kIniDocumentBudget
  bool full = false;                 // a key did not fit the budget
};

// The items moved into an empty array, whose capacity becomes what growing
// by its rule one append at a time would have left.
template <typename T>
void move_into(GrowArray<T>& array, std::vector<T>& items) {
  const int32_t n = static_cast<int32_t>(items.size());
  if (n == 0) return;
  array.grow_to(n);
  for (int32_t i = 0; i < n; ++i) array.items[i] = std::move(items[static_cast<size_t>(i)]);
  array.count = n;
  items.clear();
}

// The items moved into an empty array in a block of just their number.
template <typename T>
void move_into_exact(GrowArray<T>& array, std::vector<T>& items) {
  const int32_t n = static_cast<int32_t>(items.size());
  if (n == 0) return;
  T* block = new (std::nothrow) T[static_cast<size_t>(n)];
  if (block == nullptr) allocation_failed();
  for (int32_t i = 0; i < n; ++i) block[i] = std::move(items[static_cast<size_t>(i)]);
  array.items = block;
  array.capacity = n;
  array.count = n;
  items.clear();
}

// The section being read is kept only when it got keys; its key list is
// emptied either way.
void keep_section(DocumentBeingRead& reading) {
  if (!reading.entries.empty()) {
    IniSection kept;
    kept.name.assign_cstr_exact(reading.name.c_str());
    kept.entries.step = kReadKeyStep;
    kept.entries.first_capacity = kReadKeyStep;
    move_into_exact(kept.entries, reading.entries);
    reading.sections.push_back(std::move(kept));
  }
  reading.entries.clear();
}

// Read texts are held in blocks of their own size, as the budget counts
// them. `line` is cut at its first NUL.
void read_line_into(DocumentBeingRead& reading, std::string& line) {
  line.resize(std::char_traits<char>::length(line.c_str()));  // the text ends at a NUL byte
  const size_t start = skip_space(line, 0);
  if (start == line.size() || line[start] == ';') return;
  if (line[start] == '[') {
    const size_t from = skip_space(line, start + 1);
    std::string name = line.substr(from, word_end(line, from) - from);
    const bool only_bracket = name == "]";  // "[]": the section named ""
    if (!name.empty() && name.back() == ']') name.pop_back();
    keep_section(reading);
    if (!name.empty() || only_bracket) reading.name.assign_cstr(name.c_str());
    return;
  }
  const size_t key_end = word_end(line, start);
  size_t i = skip_space(line, key_end);
  if (i == line.size() || line[i] != '=') return;
  i = skip_space(line, i + 1);
  size_t end = line.size();
  while (end > i && static_cast<unsigned char>(line[end - 1]) < 32) --end;
  if (end == i) return;
  int64_t cost = static_cast<int64_t>(key_end - start + end - i) + kIniKeyCharge;
  if (reading.entries.empty()) cost += int64_t{reading.name.len} + kIniSectionCharge;  // the section is kept
  if (cost > kIniDocumentBudget - reading.held) {
    reading.full = true;
    return;
  }
  reading.held += cost;
  IniEntry entry;
  entry.key.assign_cstr_exact(line.substr(start, key_end - start).c_str());
  entry.value.assign_cstr_exact(line.substr(i, end - i).c_str());
  reading.entries.push_back(std::move(entry));
}

// Whether a piece of a cut line could be read otherwise than the line
// whole would be: it holds a "=" or begins, after blanks, with "[".
bool piece_tells(const std::string& piece) {
  if (std::memchr(piece.data(), '=', piece.size()) != nullptr) return true;
  const size_t first = skip_space(piece, 0);
  return first < piece.size() && piece[first] == '[';
}

// The pieces of a line longer than kIniLineBytes are read as lines of their
// own. A line none of whose pieces tells is dropped whole as its pieces are
// (no key, no header either way), so the document is the one that lines read
// whole give; any other cut line makes it a document read in part.
class CutLines {
 public:
  // Takes each line as read, before a NUL cuts its text.
  void take(const std::string& piece) {
    const bool full = piece.size() == kIniLineBytes;  // stopped at the bound: the line may go on
    if (pieces_ == 0) {
      if (!full) return;
      pieces_ = 1;
      tells_ = piece_tells(piece);
      return;
    }
    ++pieces_;
    // Only the line's "\n" or "\r\n" after the bound: the line was whole.
    const bool line_end_only = pieces_ == 2 && !full && (piece.empty() || piece == "\r");
    if (!line_end_only) {
      tells_ = tells_ || piece_tells(piece);
      if (tells_) changed_ = true;
    }
    if (!full) pieces_ = 0;
  }
  // A cut line may have been read otherwise than whole.
  bool changed() const { return changed_; }

 private:
  int64_t pieces_ = 0;    // of the line being read; 0 after a line's last piece
  bool tells_ = false;    // a piece of the line being read tells
  bool changed_ = false;
};

}  // namespace

void IniDocument::clear() {
  sections.clear();
  file_name = BasicString();
  write_path = BasicString();
  dirty = 0;
  read_in_part = 0;
}

void IniDocument::read_file(BasicString& name) {
  // Every block the reading takes, down to the copies of the name and the
  // lookup's path, is had within the file's memory: one that cannot be had
  // leaves the document empty, as for a missing file.
  bool cleared = false;
  try {
    const FileContentsMemory reading_memory;
    const BasicString asked(name);  // the name may be this document's own
    clear();
    cleared = true;
    BasicString found;
    bool unreadable = false;  // the archive holds it, but could not give it
    const bool resolved = resolve_media_path(theMediaArchive, asked.c_str(), found, unreadable) == 1;
    if (resolved) name.assign(found);
    sections.step = 16;
    sections.first_capacity = 8;
    file_name.assign(asked);
    write_path = absolute_path(asked.c_str());

    // Only a regular file is read (a FIFO would wait for a writer, a device
    // may never end), and no further than its length at the open; one that
    // measures 0 (a process file of the kernel) to its end, at most 16 MiB.
    FileChannel file;
    if (!file.open_whole(name.c_str())) {
      // Something there that could not be opened (no descriptor or memory
      // left, no permission), in the archive or in another letter case, was
      // not read at all: it is never written over.
      if (resolved || unreadable || entry_may_exist(write_path.c_str())) read_in_part = 1;
      return;
    }
    int64_t left = whole_file_length(file);
    DocumentBeingRead reading;
    CutLines cut;
    std::string line;
    while (!reading.full && read_text_line(file, line, kIniLineBytes, left)) {
      cut.take(line);
      read_line_into(reading, line);
    }
    keep_section(reading);
    move_into(sections, reading.sections);
    // A cut line, a read that failed, or more than the length at the open.
    if (cut.changed() || std::ferror(file.file) || (left <= 0 && std::fgetc(file.file) != EOF)) read_in_part = 1;
    if (reading.full) {
      read_in_part = 1;
      std::printf("# INI document full (%lld bytes): the rest is not read\n%s\n",
                  static_cast<long long>(kIniDocumentBudget), name.c_str());
    }
  } catch (const std::bad_alloc&) {
    std::printf("# malloc error\n%s\n", name.c_str());
    if (!cleared) clear();
    sections.clear();
    read_in_part = 1;
  }
}

namespace {

// The bytes of a text up to its first NUL, as far as its length goes: a NUL
// ends a stored text as it ends the texts read.
size_t text_bytes(const BasicString& s) { return strnlen(s.c_str(), s.len); }

char* put_bytes(char* at, const char* bytes, size_t n) {
  std::memcpy(at, bytes, n);
  return at + n;
}

}  // namespace

BasicString IniDocument::written_text() const {
  // Measured first and made in one block, each text copied once to its
  // place: the time grows with the text's length (appending with a scan for
  // the text's end, each key took time that grew with all before it).
  uint64_t bytes = 0;
  for (int32_t i = 0; i < sections.count; ++i) {
    const IniSection& s = sections.items[i];
    bytes += text_bytes(s.name) + 4;
    for (int32_t k = 0; k < s.entries.count; ++k) {
      bytes += text_bytes(s.entries.items[k].key) + text_bytes(s.entries.items[k].value) + 3;
    }
  }
  BasicString text;
  if (bytes == 0) return text;  // an empty document's text takes no block
  if (bytes > BasicString::kMaxLength) allocation_failed();
  char* const start = text.buffer(static_cast<uint32_t>(bytes));
  char* at = start;
  for (int32_t i = 0; i < sections.count; ++i) {
    const IniSection& s = sections.items[i];
    at = put_bytes(at, "[", 1);
    at = put_bytes(at, s.name.c_str(), text_bytes(s.name));
    at = put_bytes(at, "]\r\n", 3);
    for (int32_t k = 0; k < s.entries.count; ++k) {
      const IniEntry& e = s.entries.items[k];
      at = put_bytes(at, e.key.c_str(), text_bytes(e.key));
      at = put_bytes(at, "=", 1);
      at = put_bytes(at, e.value.c_str(), text_bytes(e.value));
      at = put_bytes(at, "\r\n", 2);
    }
  }
  *at = '\0';
  text.sync_length();  // no NUL lies inside: the length is at - start
  return text;
}

void IniDocument::write_file() {
  if (!dirty || file_name.len == 0) return;
  if (read_in_part) {
    std::printf("can't write to file: %s\n", file_name.c_str());  // what was not read would be lost
    return;
  }
  // The text takes memory as large as the document: where it cannot be had,
  // the file is not written (and keeps what it held).
  bool written = false;
  try {
    const FileContentsMemory writing;
    const BasicString text = written_text();
    const char* path = write_path.len > 0 ? write_path.c_str() : file_name.c_str();
    written = replace_file_contents(path, text.c_str(), text.len);
  } catch (const std::bad_alloc&) {
    written = false;
  }
  if (!written) std::printf("can't write to file: %s\n", file_name.c_str());
}

BasicString IniDocument::get_value(const BasicString& section, const BasicString& key) const {
  const int32_t s = find_section(*this, section);
  if (s < 0) return BasicString("NO_DATA");
  const int32_t k = find_key(sections.items[s], key);
  if (k < 0) return BasicString("NO_DATA");
  return sections.items[s].entries.items[k].value;
}

namespace {

// A name as strcasecmp compares it: the bytes up to the first NUL, each as
// tolower gives it.
std::string folded(const char* name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

IniSectionIndex::IniSectionIndex(const IniDocument& doc, const BasicString& section) {
  const int32_t s = find_section(doc, section);
  if (s < 0) return;
  section_ = &doc.sections.items[s];
  first_.reserve(static_cast<size_t>(section_->entries.count));
  for (int32_t k = 0; k < section_->entries.count; ++k) first_.emplace(folded(section_->entries.items[k].key.c_str()), k);
}

BasicString IniSectionIndex::get_value(const BasicString& key) const {
  if (section_ == nullptr) return BasicString("NO_DATA");
  const auto found = first_.find(folded(key.c_str()));
  if (found == first_.end()) return BasicString("NO_DATA");
  return section_->entries.items[found->second].value;
}

void IniDocument::put_value(const BasicString& section, const BasicString& key, const BasicString& value) {
  // Copies first: the arguments may be texts of this document.
  const BasicString section_name(section);
  const BasicString key_name(key);
  const BasicString new_value(value);
  int32_t s = find_section(*this, section_name);
  if (key_name.len == 0) {
    if (s >= 0) {
      remove_moving_last(sections, s);
      dirty = 1;
    }
    return;
  }
  if (s < 0) {
    IniSection fresh;
    fresh.name.assign(section_name);
    sections.append(fresh);
    s = sections.count - 1;
  }
  IniSection& target = sections.items[s];
  const int32_t k = find_key(target, key_name);
  dirty = 1;
  if (k < 0) {
    IniEntry entry;
    entry.key.assign(key_name);
    entry.value.assign(new_value);
    target.entries.append(entry);
  } else if (new_value.len > 0) {
    target.entries.items[k].value.assign(new_value);
  } else {
    remove_moving_last(target.entries, k);
  }
}

void open_ini_file(BasicString& name) {
  theIni.write_file();
  theIni.read_file(name);
}

void close_ini_file() {
  theIni.write_file();
  theIni.clear();
}

BasicString get_ini_value(const BasicString& section, const BasicString& key) { return theIni.get_value(section, key); }

void put_ini_value(const BasicString& section, const BasicString& key, const BasicString& value) {
  theIni.put_value(section, key, value);
}
