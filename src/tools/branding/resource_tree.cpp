/*
 * Converts between a PE image's resource directory and a flat list of resources, each with type,
 * name, language, code page and data. DirectoryReader walks the three-level tree from the root RVA
 * and maps every table, string and data entry through the section table. It records each file
 * range it reads in Footprint and rejects loops, wrong depth and data totals larger than the file.
 * DirectoryWriter groups the list by type, then name. It sizes all tables, data entries and
 * strings before writing, then appends each resource's data behind them, with RVAs counted from
 * the given base.
 */
#include "branding/resource_tree.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "format/pe_layout.hpp"

namespace vsk::tools {

namespace {

constexpr std::size_t kTableHeaderSize = 16;  // IMAGE_RESOURCE_DIRECTORY
constexpr std::size_t kTableEntrySize = 8;    // IMAGE_RESOURCE_DIRECTORY_ENTRY
constexpr std::size_t kDataEntrySize = 16;    // IMAGE_RESOURCE_DATA_ENTRY
// These are the offsets in a table header of the named-entry and numbered-entry counts. Named
// entries precede numbered ones in the entry list.
constexpr std::size_t kNamedCountField = 12;
constexpr std::size_t kIdCountField = 14;
constexpr std::uint32_t kHighBit = 0x80000000;  // a name string, or a subdirectory
constexpr int kLanguageLevel = 2;               // type, name, language
constexpr std::size_t kDataAlignment = 8;
constexpr std::uint32_t kUsEnglish = 0x409;

BrandingError Damaged(const std::string& what) {
  return BrandingError("its resource directory is damaged: " + what);
}

// Walks the directory from its root. Every offset in it is relative to the
// root and every data entry holds an RVA; both are mapped through the
// section table and range-checked before use.
class DirectoryReader {
 public:
  // Holds headers by reference, so the reader must not outlive them. Only the root's RVA is kept;
  // its size plays no part in the walk.
  DirectoryReader(ByteView file, const PeHeaders& headers, DataDirectory root)
      : file_(file), headers_(headers), root_(root.Rva) {}

  // Call this once. A second call finds offset 0 already visited and throws, and result_ has
  // already been moved out.
  ImageResources Read() {
    ReadTable(0, 0, Resource{});
    return std::move(result_);
  }

 private:
  // RVAs above 32 bits fail before lookup. Each successful mapping is appended to Footprint,
  // ranges read twice included, so the old directory's bytes can later be found and cleared.
  std::size_t Map(std::uint64_t rva, std::size_t size, const char* what) {
    const auto at = rva <= std::numeric_limits<std::uint32_t>::max()
                        ? FileOffsetOfRva(headers_, static_cast<std::uint32_t>(rva),
                                          static_cast<std::uint32_t>(size))
                        : std::nullopt;
    if (!at) throw Damaged(std::string(what) + " lies outside the image's sections");
    result_.Footprint.push_back({*at, size});
    return *at;
  }

  std::size_t MapFromRoot(std::uint32_t offset, std::size_t size, const char* what) {
    return Map(std::uint64_t{root_} + offset, size, what);
  }

  void ReadTable(std::uint32_t offset, int level, const Resource& partial) {
    // A tree, not a graph: a table reached twice would repeat (or loop).
    if (!visited_.insert(offset).second) throw Damaged("a table is reached twice");
    const std::size_t header = MapFromRoot(offset, kTableHeaderSize, "a table");
    const std::size_t count =
        std::size_t{ReadField<std::uint16_t>(file_, header + kNamedCountField, "a table")} +
        ReadField<std::uint16_t>(file_, header + kIdCountField, "a table");
    const std::size_t entries = MapFromRoot(offset + static_cast<std::uint32_t>(kTableHeaderSize),
                                            count * kTableEntrySize, "a table's entry list");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = entries + i * kTableEntrySize;
      const auto name = ReadField<std::uint32_t>(file_, entry, "an entry");
      const auto target = ReadField<std::uint32_t>(file_, entry + 4, "an entry");
      // Each entry starts from a copy of its parent's keys, so a leaf carries the type and name of
      // the tables above it.
      Resource resource = partial;
      if (level == 0) resource.Type = ReadKey(name);
      if (level == 1) resource.Name = ReadKey(name);
      if (level == kLanguageLevel) {
        if ((name & kHighBit) != 0) throw Damaged("a language is named, not numbered");
        resource.Language = name;
      }
      const bool is_table = (target & kHighBit) != 0;
      // Entries at levels 0 and 1 must point to tables, and entries at level 2 must point to data
      // entries. A leaf under a type, or a table under a language, fails here.
      if (is_table != (level < kLanguageLevel)) {
        throw Damaged("it is not three levels deep (type, name, language)");
      }
      if (is_table) {
        ReadTable(target & ~kHighBit, level + 1, resource);
      } else {
        ReadData(target, std::move(resource));
      }
    }
  }

  // A clear high bit makes the field a numeric ID. Otherwise its low 31 bits give the
  // root-relative offset of a 16-bit length followed by that many UTF-16 units. The result then
  // has Id 0 with the text set.
  ResourceKey ReadKey(std::uint32_t field) {
    if ((field & kHighBit) == 0) return ResourceKey::Number(field);
    const std::uint32_t offset = field & ~kHighBit;
    const std::size_t at = MapFromRoot(offset, 2, "a name");
    const std::size_t length = ReadField<std::uint16_t>(file_, at, "a name");
    const std::size_t text = MapFromRoot(offset + 2, 2 * length, "a name");
    std::u16string name(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) {
      name[i] = static_cast<char16_t>(ReadField<std::uint16_t>(file_, text + 2 * i, "a name"));
    }
    return {0, std::move(name)};
  }

  void ReadData(std::uint32_t offset, Resource resource) {
    const std::size_t entry = MapFromRoot(offset, kDataEntrySize, "a data entry");
    const auto rva = ReadField<std::uint32_t>(file_, entry, "a data entry");
    const auto size = ReadField<std::uint32_t>(file_, entry + 4, "a data entry");
    resource.CodePage = ReadField<std::uint32_t>(file_, entry + 8, "a data entry");
    // The data of distinct resources never overlap, so together they fit
    // in the file; more means entries share data, which copying would
    // multiply.
    data_total_ += size;
    if (data_total_ > file_.size()) throw Damaged("its resources' data exceed the file");
    // An empty resource needs no valid RVA and adds nothing to Footprint. With at 0 and size 0,
    // Data ends up empty.
    const std::size_t at = size == 0 ? 0 : Map(rva, size, "a resource's data");
    resource.Data.assign(file_.begin() + static_cast<std::ptrdiff_t>(at),
                         file_.begin() + static_cast<std::ptrdiff_t>(at + size));
    result_.Resources.push_back(std::move(resource));
  }

  ByteView file_;
  const PeHeaders& headers_;
  std::uint32_t root_;
  std::set<std::uint32_t> visited_;
  std::uint64_t data_total_ = 0;
  ImageResources result_;
};

// One table of the directory being written: its keys in order, each with
// the resources below it.
struct KeyGroup {
  ResourceKey Key;
  std::vector<const Resource*> Members;
};

// Named keys first in list order, then numbers ascending.
std::vector<KeyGroup> GroupBy(const std::vector<const Resource*>& resources,
                              ResourceKey Resource::*key) {
  // Groups by linear search, so the first resource with a key fixes its group's place and equal
  // keys merge. The stable sort puts text keys ahead of numbers, keeps text keys in list order and
  // sorts numbers: keys 3, "ICON", 1 become "ICON", 1, 3.
  std::vector<KeyGroup> groups;
  for (const Resource* resource : resources) {
    const auto same = [&](const KeyGroup& g) { return g.Key == resource->*key; };
    auto it = std::find_if(groups.begin(), groups.end(), same);
    if (it == groups.end()) it = groups.insert(groups.end(), KeyGroup{resource->*key, {}});
    it->Members.push_back(resource);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const KeyGroup& a, const KeyGroup& b) {
    if (a.Key.Text || b.Key.Text) return a.Key.Text && !b.Key.Text;
    return a.Key.Id < b.Key.Id;
  });
  return groups;
}

// Writes the directory in four areas, each laid out before anything is
// written: tables, data entries, name strings, data.
class DirectoryWriter {
 public:
  // Keeps pointers into resources, which must outlive the writer unchanged. names_[t] holds the
  // name groups of types_[t].
  DirectoryWriter(const ResourceList& resources, std::uint32_t base_rva) : base_rva_(base_rva) {
    std::vector<const Resource*> all;
    for (const Resource& resource : resources)
      all.push_back(&resource);
    types_ = GroupBy(all, &Resource::Type);
    for (const KeyGroup& type : types_)
      names_.push_back(GroupBy(type.Members, &Resource::Name));
  }

  // Example: one resource with a numeric type and name gives three one-entry tables of 24 bytes
  // each, so tables is 72. Its data entry sits at 72 and strings would start at 88. With no
  // strings, out_ starts 88 bytes long and the data is appended at 88.
  Bytes Write() {
    std::size_t tables = TableSize(types_.size());
    for (const auto& names : names_) {
      tables += TableSize(names.size());
      for (const KeyGroup& name : names)
        tables += TableSize(name.Members.size());
    }
    next_table_ = 0;
    next_data_entry_ = tables;
    next_string_ = tables + kDataEntrySize * LeafCount();
    // The data follow the names, each at the end of the buffer as it grows.
    out_.assign(static_cast<std::size_t>(AlignUp(next_string_ + StringBytes(), kDataAlignment)), 0);
    WriteTypeTable();
    // Entries hold offsets below 2^31 (the high bit marks a subdirectory).
    if (out_.size() > std::numeric_limits<std::int32_t>::max()) {
      throw BrandingError("the rewritten resources would exceed 2 GiB");
    }
    return std::move(out_);
  }

 private:
  static std::size_t TableSize(std::size_t entries) {
    return kTableHeaderSize + kTableEntrySize * entries;
  }

  std::size_t LeafCount() const {
    std::size_t count = 0;
    for (const auto& names : names_) {
      for (const KeyGroup& name : names)
        count += name.Members.size();
    }
    return count;
  }

  // Each text key takes a 2-byte length plus 2 bytes per unit, without padding. KeyField advances
  // next_string_ by the same amounts, so the strings fill exactly this area.
  std::size_t StringBytes() const {
    std::size_t bytes = 0;
    const auto add = [&](const ResourceKey& key) {
      if (key.Text) bytes += 2 + 2 * key.Text->size();
    };
    for (std::size_t t = 0; t < types_.size(); ++t) {
      add(types_[t].Key);
      for (const KeyGroup& name : names_[t])
        add(name.Key);
    }
    return bytes;
  }

  // Reserves a table of `count` entries; returns its offset.
  std::size_t StartTable(std::size_t named, std::size_t count) {
    if (count > std::numeric_limits<std::uint16_t>::max()) {
      throw BrandingError("more than 65535 resources in one table");
    }
    const std::size_t at = next_table_;
    next_table_ += TableSize(count);
    // The named count comes first because GroupBy sorted text keys to the front, which matches the
    // order of the entry list.
    WriteField(out_, at + kNamedCountField, static_cast<std::uint16_t>(named));
    WriteField(out_, at + kIdCountField, static_cast<std::uint16_t>(count - named));
    return at;
  }

  // A number goes into the field unchanged. A text key is written at next_string_, and the field
  // holds that offset with the high bit set.
  std::uint32_t KeyField(const ResourceKey& key) {
    if (!key.Text) return key.Id;
    const std::size_t at = next_string_;
    WriteField(out_, at, static_cast<std::uint16_t>(key.Text->size()));
    for (std::size_t i = 0; i < key.Text->size(); ++i) {
      WriteField(out_, at + 2 + 2 * i, static_cast<std::uint16_t>((*key.Text)[i]));
    }
    next_string_ += 2 + 2 * key.Text->size();
    return static_cast<std::uint32_t>(at) | kHighBit;
  }

  static std::size_t NamedCount(const std::vector<KeyGroup>& groups) {
    return static_cast<std::size_t>(std::count_if(
        groups.begin(), groups.end(), [](const KeyGroup& g) { return g.Key.Text.has_value(); }));
  }

  void PutEntry(std::size_t table, std::size_t index, std::uint32_t name, std::uint32_t target) {
    const std::size_t at = table + kTableHeaderSize + kTableEntrySize * index;
    WriteField(out_, at, name);
    WriteField(out_, at + 4, target);
  }

  // Tables go breadth first: the type table, every name table, every
  // language table; each entry is filled in once its target is placed.
  void WriteTypeTable() {
    // The root takes offset 0, and the name tables follow it in type order. All of them are
    // reserved before any language table, so each entry can be written as soon as its target table
    // is placed.
    const std::size_t root = StartTable(NamedCount(types_), types_.size());
    std::vector<std::size_t> name_tables;
    for (std::size_t t = 0; t < types_.size(); ++t) {
      name_tables.push_back(StartTable(NamedCount(names_[t]), names_[t].size()));
      PutEntry(root, t, KeyField(types_[t].Key),
               static_cast<std::uint32_t>(name_tables.back()) | kHighBit);
    }
    for (std::size_t t = 0; t < types_.size(); ++t) {
      for (std::size_t n = 0; n < names_[t].size(); ++n) {
        const KeyGroup& name = names_[t][n];
        const std::size_t languages = StartTable(0, name.Members.size());
        PutEntry(name_tables[t], n, KeyField(name.Key),
                 static_cast<std::uint32_t>(languages) | kHighBit);
        WriteLanguageTable(languages, name.Members);
      }
    }
  }

  void WriteLanguageTable(std::size_t table, std::vector<const Resource*> members) {
    // Sorts a copy by language. The stable sort keeps list order among resources that share a
    // language, and each of them still gets its own entry.
    std::stable_sort(members.begin(), members.end(), [](const Resource* a, const Resource* b) {
      return a->Language < b->Language;
    });
    for (std::size_t l = 0; l < members.size(); ++l) {
      // A target without the high bit points at a data entry. That entry is written right after,
      // at the same offset.
      PutEntry(table, l, members[l]->Language, static_cast<std::uint32_t>(next_data_entry_));
      WriteDataEntry(*members[l]);
    }
  }

  // Data goes at the buffer's current end and is padded to 8 bytes, so the next resource's data is
  // aligned. The entry's fourth field keeps the zero the buffer was filled with.
  void WriteDataEntry(const Resource& resource) {
    const std::size_t entry = next_data_entry_;
    next_data_entry_ += kDataEntrySize;
    const std::size_t at = out_.size();
    out_.insert(out_.end(), resource.Data.begin(), resource.Data.end());
    PadTo(out_, kDataAlignment);
    WriteField(out_, entry, Rva(at));
    WriteField(out_, entry + 4, static_cast<std::uint32_t>(resource.Data.size()));
    WriteField(out_, entry + 8, resource.CodePage);
  }

  std::uint32_t Rva(std::size_t offset) const {
    const std::uint64_t rva = std::uint64_t{base_rva_} + offset;
    if (rva > std::numeric_limits<std::uint32_t>::max()) {
      throw BrandingError("the rewritten resources would end beyond 4 GiB");
    }
    return static_cast<std::uint32_t>(rva);
  }

  std::uint32_t base_rva_;
  std::vector<KeyGroup> types_;
  std::vector<std::vector<KeyGroup>> names_;  // per type
  Bytes out_;
  std::size_t next_table_ = 0;
  std::size_t next_data_entry_ = 0;
  std::size_t next_string_ = 0;
};

}  // namespace

ImageResources ReadImageResources(ByteView file, const PeHeaders& headers) {
  const DataDirectory root = ReadDataDirectory(file, headers, pe::kResourceDirectory);
  // A zero RVA or size counts as no directory. This includes an index beyond the header's
  // directory count.
  if (root.Rva == 0 || root.Size == 0) throw BrandingError("it carries no resources");
  return DirectoryReader(file, headers, root).Read();
}

// The data entries hold RVAs counted from base_rva, so the result is valid only when placed at
// that address.
Bytes BuildResourceDirectory(const ResourceList& resources, std::uint32_t base_rva) {
  return DirectoryWriter(resources, base_rva).Write();
}

std::uint32_t DefaultLanguage(const ResourceList& resources) {
  // Returns the first resource in list order, not the lowest language, and US English when the
  // list is empty.
  return resources.empty() ? kUsEnglish : resources.front().Language;
}

}  // namespace vsk::tools
