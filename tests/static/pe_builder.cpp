/*
 * Turns a Blueprint into the bytes of a PE file held in one growing vector, with fields patched in
 * by offset. Build first collects the sections and their addresses, then fills in the headers,
 * then writes the section table together with the padded section data. The order matters: a
 * section's address depends on the size of the one before it, and ResourceWriter needs its
 * section's address before it can write the resource tree. A certificate table follows the last
 * section, and an explicitly set security directory is written last so that it wins.
 */
#include "pe_builder.h"

#include <cstddef>
#include <map>

namespace pebuild {

namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
// Room for the headers and the section table, in whole file alignment units. The largest case,
// PE32+ with five sections, ends at 0x58 + 240 + 5 * 40 = 0x210, so 0x200 bytes would not do.
constexpr std::uint32_t kHeadersSize = 0x400;

// Writes value least significant byte first and grows the buffer with zeros when the field lies
// past its end. Bytes of value above width are dropped; width is at most 8 here, which keeps the
// shift below 64.
void Put(std::vector<std::uint8_t>* b, std::size_t at, std::size_t width, std::uint64_t value) {
  if (b->size() < at + width) b->resize(at + width);
  for (std::size_t i = 0; i < width; ++i) (*b)[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void Append(std::vector<std::uint8_t>* b, std::size_t width, std::uint64_t value) { Put(b, b->size(), width, value); }
// Pads with zeros to the next multiple of to, which must not be 0; a size that is already a
// multiple stays as it is.
void Align(std::vector<std::uint8_t>* b, std::size_t to) {
  while (b->size() % to) b->push_back(0);
}
std::uint32_t Size(const std::vector<std::uint8_t>& b) { return static_cast<std::uint32_t>(b.size()); }

struct SectionSpec {
  std::string name;
  std::vector<std::uint8_t> data;
  std::uint32_t characteristics;
  // Build sets this before it writes the contents, because import descriptors and resource data
  // entries hold addresses that include it.
  std::uint32_t rva = 0;
};

// Text decides as soon as either side has one, and its case counts; numbers are compared only when
// both texts are empty.
bool SameId(const Id& a, const Id& b) { return a.text == b.text && (!a.text.empty() || a.number == b.number); }

// The resource section: directory tables (types, names, languages), then the
// names, the data entries and the data, laid out as the tree is walked; each
// offset is patched into its entry once the thing it points to is written.
class ResourceWriter {
 public:
  // Keeps a reference, so the blueprint must outlive the writer and its resources must not move
  // meanwhile: written_ is keyed by their addresses.
  ResourceWriter(const Blueprint& blueprint, std::uint32_t section_rva) : blueprint_(blueprint), rva_(section_rva) {}

  // Writes a table before the tables below it and links each child once its offset is known. Types
  // and names are kept once, in order of first appearance, but every ResourceSpec gets a leaf,
  // even two with the same type, name and language.
  std::vector<std::uint8_t> Write() {
    std::vector<Id> types;
    for (const ResourceSpec& r : blueprint_.resources) AddUnique(&types, r.type);
    const std::size_t root = Table(types);
    for (std::size_t t = 0; t < types.size(); ++t) {
      std::vector<Id> names;
      for (const ResourceSpec& r : blueprint_.resources)
        if (SameId(r.type, types[t])) AddUnique(&names, r.name);
      const std::size_t name_table = Table(names);
      Link(root, t, types, name_table);
      for (std::size_t n = 0; n < names.size(); ++n) {
        std::vector<const ResourceSpec*> leaves;
        std::vector<Id> languages;
        for (const ResourceSpec& r : blueprint_.resources)
          if (SameId(r.type, types[t]) && SameId(r.name, names[n])) {
            leaves.push_back(&r);
            languages.push_back(Id(r.language));
          }
        const std::size_t language_table = Table(languages);
        Link(name_table, n, names, language_table);
        for (std::size_t l = 0; l < leaves.size(); ++l) {
          const std::size_t entry = EntryAt(language_table, l, languages);
          // The top bit stays clear, unlike in Link, which marks the target as a data entry
          // instead of a table. DataEntry may reallocate out_ before Put runs; that does no harm,
          // since entry is an offset and not a pointer.
          Put(&out_, entry + 4, 4, DataEntry(*leaves[l]));
        }
      }
    }
    return out_;
  }

 private:
  static void AddUnique(std::vector<Id>* ids, const Id& id) {
    for (const Id& known : *ids)
      if (SameId(known, id)) return;
    ids->push_back(id);
  }

  // Named entries come first, as in files the linker writes; entry i of the
  // caller's list is at this position.
  static std::size_t Position(const std::vector<Id>& ids, std::size_t i) {
    // For the ids 3, A, 5, B there are two named ones: A and B take positions 0 and 1, the numbers
    // 3 and 5 take 2 + 0 and 2 + 1. Within each group the caller's order stays; nothing is sorted.
    std::size_t named_before = 0, numbered_before = 0, named = 0;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!ids[k].text.empty()) ++named;
      if (k < i) (ids[k].text.empty() ? numbered_before : named_before)++;
    }
    return ids[i].text.empty() ? named + numbered_before : named_before;
  }

  std::size_t EntryAt(std::size_t table, std::size_t i, const std::vector<Id>& ids) const {
    return table + 16 + 8 * Position(ids, i);
  }

  // Returns the table's offset from the start of the section, which is what the links in the tree
  // count from.
  std::size_t Table(const std::vector<Id>& ids) {
    Align(&out_, 4);
    const std::size_t at = out_.size();
    std::size_t named = 0;
    for (const Id& id : ids) named += !id.text.empty();
    Append(&out_, 4, 0);                          // characteristics
    Append(&out_, 4, blueprint_.resource_table_stamp); // time stamp
    Append(&out_, 4, 0);                          // version
    Append(&out_, 2, named);
    Append(&out_, 2, ids.size() - named);
    // All entries are reserved before the first name is written, because Name appends to out_ and
    // would otherwise land among them.
    out_.resize(out_.size() + 8 * ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::size_t entry = EntryAt(at, i, ids);
      Put(&out_, entry, 4, ids[i].text.empty() ? ids[i].number : (0x80000000u | Name(ids[i].text)));
    }
    return at;
  }

  void Link(std::size_t table, std::size_t i, const std::vector<Id>& ids, std::size_t child) {
    Put(&out_, EntryAt(table, i, ids) + 4, 4, 0x80000000u | child);
  }

  // A counted string: the number of characters, then 16-bit units without a terminator. Each byte
  // is widened by itself, so UTF-8 is not decoded.
  std::uint32_t Name(const std::string& text) {
    Align(&out_, 2);
    const std::uint32_t at = Size(out_);
    Append(&out_, 2, text.size());
    for (char c : text) Append(&out_, 2, static_cast<unsigned char>(c));
    return at;
  }

  std::uint32_t DataEntry(const ResourceSpec& r) {
    Align(&out_, 4);
    const std::uint32_t entry = Size(out_);
    out_.resize(out_.size() + 16);
    Align(&out_, 4);
    std::uint32_t at = Size(out_);
    std::uint32_t size = Size(r.data);
    if (r.data_of >= 0) {
      // Both lookups throw on a wrong reference: this one when the index is out of range, the next
      // when that leaf has not been written yet.
      const ResourceSpec& other = blueprint_.resources.at(static_cast<std::size_t>(r.data_of));
      at = written_.at(&other);
      size = Size(other.data);
    } else {
      out_.insert(out_.end(), r.data.begin(), r.data.end());
    }
    written_[&r] = at;
    // Changes the size field alone; the bytes already written stay as they are.
    if (r.claimed_size) size = r.claimed_size;
    // An address in the image, where the links and names of the tree are offsets in the section;
    // this is what rva_ is needed for.
    Put(&out_, entry, 4, rva_ + at);   // data RVA
    Put(&out_, entry + 4, 4, size);    // size
    Put(&out_, entry + 8, 4, 0);       // code page
    Put(&out_, entry + 12, 4, 0);      // reserved
    return entry;
  }

  const Blueprint& blueprint_;
  std::uint32_t rva_;
  std::vector<std::uint8_t> out_;
  std::map<const ResourceSpec*, std::uint32_t> written_;  // where each resource's data stands
};

}  // namespace

// The machine and pe32_plus change together, since one names the processor and the other picks the
// header layout; imports, subsystem and relocations keep their defaults.
Blueprint Blueprint::ForAmd64() {
  Blueprint s;
  s.pe32_plus = true;
  s.machine = 0x8664;
  s.characteristics = 0x0022;          // executable image, large address aware
  s.dll_characteristics = 0x0160;      // HIGH_ENTROPY_VA | DYNAMIC_BASE | NX_COMPAT
  return s;
}

std::vector<std::uint8_t> Build(const Blueprint& blueprint) {
  std::vector<SectionSpec> sections;
  // Always present, so next_rva has a section to start from and the entry point 0x1000 falls
  // inside the file's code.
  sections.push_back({".text", std::vector<std::uint8_t>(0x40, 0xC3), 0x60000020, kSectionAlignment});

  // Each section starts at the next multiple of the section alignment after
  // the one before it.
  auto next_rva = [&] {
    // The 0x40 bytes of .text take one whole page, so the next section starts at 0x2000; 0x1001
    // bytes would take two pages.
    const SectionSpec& last = sections.back();
    const std::uint32_t size = Size(last.data);
    return last.rva + (size + kSectionAlignment - 1) / kSectionAlignment * kSectionAlignment;
  };
  std::uint32_t import_rva = 0, import_size = 0, delay_rva = 0, delay_size = 0;
  std::uint32_t resource_rva = 0, resource_size = 0, reloc_rva = 0, reloc_size = 0;

  if (!blueprint.imports.empty()) {
    SectionSpec s{".idata", {}, 0xC0000040};
    s.rva = next_rva();
    // One descriptor more than there are DLLs: the last stays zero and ends the list. Four imports
    // take 20 * 5 = 100 bytes.
    const std::size_t descriptors = 20 * (blueprint.imports.size() + 1);
    s.data.resize(descriptors);
    const std::uint32_t thunk = s.rva + Size(s.data);
    Append(&s.data, 8, 0);  // an empty thunk list shared by every DLL
    for (std::size_t i = 0; i < blueprint.imports.size(); ++i) {
      const std::uint32_t name = s.rva + Size(s.data);
      for (char c : blueprint.imports[i]) s.data.push_back(static_cast<std::uint8_t>(c));
      s.data.push_back(0);
      Put(&s.data, 20 * i + 0, 4, thunk);   // import lookup table
      Put(&s.data, 20 * i + 12, 4, name);   // DLL name
      Put(&s.data, 20 * i + 16, 4, thunk);  // import address table
    }
    import_rva = s.rva;
    import_size = static_cast<std::uint32_t>(descriptors);
    sections.push_back(s);
  }
  if (!blueprint.delay_imports.empty()) {
    SectionSpec s{".didat", {}, 0xC0000040};
    s.rva = next_rva();
    s.data.resize(32 * (blueprint.delay_imports.size() + 1));
    for (std::size_t i = 0; i < blueprint.delay_imports.size(); ++i) {
      const std::uint32_t name = s.rva + Size(s.data);
      for (char c : blueprint.delay_imports[i]) s.data.push_back(static_cast<std::uint8_t>(c));
      s.data.push_back(0);
      Put(&s.data, 32 * i + 0, 4, 1);     // attributes: RVAs
      Put(&s.data, 32 * i + 4, 4, name);  // DLL name
    }
    delay_rva = s.rva;
    delay_size = 32 * static_cast<std::uint32_t>(blueprint.delay_imports.size() + 1);
    sections.push_back(s);
  }
  if (!blueprint.resources.empty()) {
    SectionSpec s{".rsrc", {}, 0x40000040};
    s.rva = next_rva();
    s.data = ResourceWriter(blueprint, s.rva).Write();
    resource_rva = s.rva;
    resource_size = Size(s.data);
    sections.push_back(s);
  }
  if (blueprint.relocations) {
    SectionSpec s{".reloc", {}, 0x42000040};
    s.rva = next_rva();
    Append(&s.data, 4, 0x1000);  // page RVA
    Append(&s.data, 4, 12);      // block size
    Append(&s.data, 2, (blueprint.pe32_plus ? 10u : 3u) << 12);  // DIR64 / HIGHLOW at offset 0
    Append(&s.data, 2, 0);       // padding
    reloc_rva = s.rva;
    reloc_size = Size(s.data);
    sections.push_back(s);
  }
  std::vector<std::uint8_t> f(kHeadersSize, 0);
  // DOS header: signature and the offset of the PE header.
  f[0] = 'M';
  f[1] = 'Z';
  Put(&f, 0x3C, 4, 0x40);
  // PE signature and file header.
  const std::size_t pe = 0x40;
  f[pe] = 'P';
  f[pe + 1] = 'E';
  const std::size_t coff = pe + 4;
  // 112 or 96 bytes of fields, then 16 data directories of 8 bytes.
  const std::uint16_t optional_size = blueprint.pe32_plus ? 240 : 224;
  Put(&f, coff + 0, 2, blueprint.machine);
  Put(&f, coff + 2, 2, sections.size());
  Put(&f, coff + 4, 4, blueprint.time_date_stamp);
  Put(&f, coff + 16, 2, optional_size);
  Put(&f, coff + 18, 2, blueprint.characteristics);
  // Optional header.
  const std::size_t opt = coff + 20;
  Put(&f, opt + 0, 2, blueprint.pe32_plus ? 0x20B : 0x10B);
  Put(&f, opt + 16, 4, 0x1000);  // entry point
  if (blueprint.pe32_plus) {
    Put(&f, opt + 24, 8, 0x140000000ull);  // image base
  } else {
    Put(&f, opt + 28, 4, 0x400000);
  }
  Put(&f, opt + 32, 4, kSectionAlignment);
  Put(&f, opt + 36, 4, kFileAlignment);
  Put(&f, opt + 48, 2, 4);  // subsystem version 4.0
  // Called after the last section was added, so it gives the first page past the whole image.
  Put(&f, opt + 56, 4, next_rva());  // size of image
  Put(&f, opt + 60, 4, kHeadersSize);
  Put(&f, opt + 68, 2, blueprint.subsystem);
  Put(&f, opt + 70, 2, blueprint.dll_characteristics);
  // The four stack and heap sizes before this field are 8 bytes wide in PE32+ and 4 in PE32, which
  // moves it by 16.
  const std::size_t count_at = blueprint.pe32_plus ? 108 : 92;
  const std::size_t dirs = opt + count_at + 4;
  Put(&f, opt + count_at, 4, 16);
  auto directory = [&](std::size_t index, std::uint32_t rva, std::uint32_t size) {
    Put(&f, dirs + 8 * index, 4, rva);
    Put(&f, dirs + 8 * index + 4, 4, size);
  };
  // A section that was left out still has address and size 0 here, which reads as an absent
  // directory.
  directory(1, import_rva, import_size);
  directory(2, resource_rva, resource_size);
  directory(5, reloc_rva, reloc_size);
  if (blueprint.debug_directory) directory(6, 0x1000, 28);
  directory(13, delay_rva, delay_size);

  // Section table and raw data.
  std::size_t raw = kHeadersSize;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionSpec& s = sections[i];
    const std::size_t at = opt + optional_size + 40 * i;
    for (std::size_t k = 0; k < s.name.size() && k < 8; ++k) f[at + k] = static_cast<std::uint8_t>(s.name[k]);
    // The padded copy goes into the file while the virtual size keeps the true length: .text is
    // 0x40 bytes in memory and 0x200 in the file. The padding also keeps the next raw offset a
    // multiple of the file alignment.
    std::vector<std::uint8_t> data = s.data;
    Align(&data, kFileAlignment);
    Put(&f, at + 8, 4, s.data.size());  // virtual size
    Put(&f, at + 12, 4, s.rva);
    Put(&f, at + 16, 4, data.size());   // raw size
    Put(&f, at + 20, 4, raw);           // raw offset
    Put(&f, at + 36, 4, s.characteristics);
    f.insert(f.end(), data.begin(), data.end());
    raw += data.size();
  }
  if (!blueprint.certificate_table.empty()) {
    Align(&f, 8);
    // Directory 4 holds a file offset, not an address in the image, because the table belongs to
    // no section.
    directory(4, Size(f), Size(blueprint.certificate_table));
    f.insert(f.end(), blueprint.certificate_table.begin(), blueprint.certificate_table.end());
  }
  if (blueprint.set_security_directory) directory(4, blueprint.security_offset, blueprint.security_size);
  return f;
}

}  // namespace pebuild
