// INI documents: sections of key = value lines, and the program's document
// theIni with its commands.
//
// Sections and keys keep their order of appearance; names are compared
// without regard to letter case and stored as first written; a lookup finds
// the first of equal names. The written form is "[name]" and "key=value"
// lines, each ending in "\r\n", and nothing else: comments and layout of the
// file read are not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "runtime/basic_string.h"
#include "runtime/grow_array.h"

// What reading a file holds. A line of at most kIniLineBytes bytes: a longer
// one is read as a file channel reads a line past its 1024 bytes, its first
// kIniLineBytes bytes as one line and the rest, from the byte after them, as
// the next (a comment or value cut there goes on as a line of its own). Lines
// up to that length are read whole. A cut line makes the document one read
// in part unless none of its pieces holds a "=" or begins, after blanks,
// with "[": such a line gives no key and no header, whole or cut.
constexpr size_t kIniLineBytes = size_t{64} << 10;
// The document read may hold kIniDocumentBudget bytes (16 MiB): each key
// counts the bytes of its name and value and kIniKeyCharge for its record and
// their two blocks (a read text takes a block of its own length; a key and a
// value of one byte take 96 bytes of a 64-bit PC's heap), each section kept
// its name and kIniSectionCharge for its record in the section array, its
// name's block and its key block's own bytes (88 bytes there: a read section
// holds its keys in a block of just their number). The key that would pass
// the budget ends the reading: the document keeps what came before it. Only
// reading counts: values put afterwards do not.
constexpr int64_t kIniDocumentBudget = int64_t{16} << 20;
constexpr int64_t kIniKeyCharge = 96;
constexpr int64_t kIniSectionCharge = 88;

struct IniEntry {
  BasicString key;
  BasicString value;
};

struct IniSection {
  BasicString name;
  GrowArray<IniEntry> entries;  // in the order the keys were added
};

struct IniDocument {
  GrowArray<IniSection> sections;
  BasicString file_name;    // the file it was read from and is written to; "" for none
  uint8_t dirty = 0;        // changed since it was last read
  BasicString write_path;   // file_name made absolute when it was read, so a
                            // later change of directory cannot move the write
  uint8_t read_in_part = 0; // the file was not read whole: never written over,
                            // whatever is put into the document

  // Empties the document and reads the file. The name is looked up with
  // resolve_media_path on theMediaArchive and replaced by the path actually
  // read; the document keeps the name asked for, so that it is written back
  // there even when it came from the archive. A missing file, or one that
  // is no regular file (a FIFO, a device, a folder), leaves the document
  // empty but named. The file is read no further than its length at the
  // open, however it grows meanwhile; one whose length measures 0 (as the
  // kernel's process files do) to its end, at most kUnmeasuredFileBytes.
  // A file that passes the budget prints "# INI document full (%lld bytes):
  // the rest is not read" and its name; where memory cannot be had, the
  // document stays empty, as for a missing file, with "# malloc error" and
  // the name. Either way it is read in part, as it is after a cut line (see
  // kIniLineBytes), a failed read, a file that holds more than its length at
  // the open, and a file that is there but could not be opened (no
  // descriptor or memory left, no permission): in the archive, under the
  // name in another letter case, or where its folder cannot be listed to
  // tell. Every block the reading takes, the copies of the name and the
  // lookup's path included, is had within the file's memory.
  void read_file(BasicString& name);
  // When dirty and named: writes the whole document, replacing the old file
  // only once it is written whole. "can't write to file: %s\n" on failure
  // (memory for the text that cannot be had too), and in place of writing
  // over a file read in part. dirty stays as it was.
  void write_file();
  // The value of the first such key in the first such section; "NO_DATA"
  // when either is missing.
  BasicString get_value(const BasicString& section, const BasicString& key) const;
  // An empty key removes the section; an empty value removes an existing key
  // (a new key is stored even with an empty value). The last section or key
  // moves into the removed one's place. Sets dirty.
  void put_value(const BasicString& section, const BasicString& key, const BasicString& value);
  // Frees every section and key and the name; dirty and read_in_part 0.
  // Nothing is written.
  void clear();
  // The document as written to its file.
  BasicString written_text() const;
};

// The keys of the first section of a name, each found in one step: lookups
// give what IniDocument::get_value gives for that section (the first key of a
// name, case ignored; "NO_DATA" when the section or the key is missing). It
// reads the document it was made from, which must stay unchanged while the
// index is used.
class IniSectionIndex {
 public:
  IniSectionIndex(const IniDocument& doc, const BasicString& section);

  BasicString get_value(const BasicString& key) const;
  // Keys of the section; 0 when there is none.
  int32_t key_count() const { return section_ == nullptr ? 0 : section_->entries.count; }

 private:
  const IniSection* section_ = nullptr;
  std::unordered_map<std::string, int32_t> first_;  // the name in lower case -> its first entry
};

// The program's document: empty, named "" and clean before the program
// starts; close_ini_file runs at process exit.
extern IniDocument theIni;

// Writes theIni when dirty, then reads the named file into it.
void open_ini_file(BasicString& name);
// Writes theIni when dirty, then empties it. Also run at process exit.
void close_ini_file();
BasicString get_ini_value(const BasicString& section, const BasicString& key);
void put_ini_value(const BasicString& section, const BasicString& key, const BasicString& value);
