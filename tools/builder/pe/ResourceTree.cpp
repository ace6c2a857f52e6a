#include "tools/builder/pe/ResourceTree.h"

#include <algorithm>
#include <map>

#include "tools/builder/pe/PeMessages.h"
#include "tools/builder/support/LittleEndian.h"

namespace builder {

namespace {

size_t Align(size_t v, size_t a) { return (v + a - 1) / a * a; }

// In an entry's first field this bit marks an offset to a name rather than a number; in its second
// field it marks a table rather than a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
// A real directory has a few hundred entries; a damaged one could claim 2^17
// per table and loop through itself, so the walk is bounded.
constexpr size_t kMaxEntries = 65536;

// Keeps references to the directory bytes and the reader, so both must outlive the walk. The entry
// counter is shared by all tables, which bounds the whole walk and not just one table.
class DirectoryWalk {
 public:
  DirectoryWalk(const std::string& dir, const ReadRvaFunction& readRva, ResourceList* out)
      : dir_(dir), readRva_(readRva), out_(out) {}

  // Offsets are relative to the start of the directory. The path is overwritten in place at each
  // level, so when a leaf is reached it holds the keys of the entries that led there.
  bool Table(uint32_t offset, int level, Resource* path, std::string* error) {
    if (offset + 16ull > dir_.size()) return Fail(msg::TableOutside(), error);
    // Named and numbered entries are counted separately but stored in one run, so the sum can
    // exceed 16 bits.
    uint32_t count = uint32_t(Get16(dir_, offset + 12)) + Get16(dir_, offset + 14);
    if (offset + 16ull + 8ull * count > dir_.size())
      return Fail(msg::TableEntriesPastSection(), error);
    for (uint32_t i = 0; i < count; ++i) {
      if (++entries_ > kMaxEntries) return Fail(msg::TooManyResourceEntries(), error);
      size_t entry = offset + 16 + 8 * size_t(i);
      ResourceKey key;
      uint32_t name = Get32(dir_, entry);
      if (name & kHighBit) {
        if (!Name(name & ~kHighBit, &key.text, error)) return false;
      } else {
        key.id = uint16_t(name);
      }
      uint32_t target = Get32(dir_, entry + 4);
      bool isTable = (target & kHighBit) != 0;
      if (level == 0) path->type = key;
      else if (level == 1) path->name = key;
      else path->language = key.id;
      // Levels 0 and 1 must lead to tables and level 2 to data. This also stops recursion at three
      // levels, even when a table points back to itself.
      if (isTable != (level < 2))
        return Fail(level < 2 ? msg::DataAboveLanguageLevel() : msg::TableAtLanguageLevel(), error);
      if (isTable) {
        if (!Table(target & ~kHighBit, level + 1, path, error)) return false;
      } else if (!Data(target, *path, error)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool Fail(const std::string& what, std::string* error) {
    *error = what;
    return false;
  }

  // The length prefix counts UTF-16 units and no terminator follows: a name of 5 units takes 2 +
  // 10 bytes.
  bool Name(uint32_t offset, std::u16string* text, std::string* error) {
    if (offset + 2ull > dir_.size()) return Fail(msg::ResourceNameOutside(), error);
    size_t length = Get16(dir_, offset);
    if (offset + 2ull + 2ull * length > dir_.size()) return Fail(msg::ResourceNamePastSection(), error);
    for (size_t i = 0; i < length; ++i) text->push_back(char16_t(Get16(dir_, offset + 2 + 2 * i)));
    return true;
  }

  // The data entry is found by directory offset, but the address inside it is an RVA in the image,
  // so the bytes come through readRva_ and may lie outside the directory.
  bool Data(uint32_t offset, const Resource& path, std::string* error) {
    if (offset + 16ull > dir_.size()) return Fail(msg::DataEntryOutside(), error);
    Resource r = path;
    uint32_t rva = Get32(dir_, offset), size = Get32(dir_, offset + 4);
    r.codePage = Get32(dir_, offset + 8);
    if (!readRva_(rva, size, &r.data)) return Fail(msg::ResourceDataOutside(), error);
    out_->push_back(std::move(r));
    return true;
  }

  const std::string& dir_;
  const ReadRvaFunction& readRva_;
  ResourceList* out_;
  size_t entries_ = 0;
};

}  // namespace

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  bool aNamed = !a.text.empty(), bNamed = !b.text.empty();
  if (aNamed != bNamed) return aNamed;
  return aNamed ? a.text < b.text : a.id < b.id;
}

bool ParseResourceDirectory(uint32_t directoryRva, uint32_t directorySize, const ReadRvaFunction& readRva,
                            ResourceList* out, std::string* error) {
  std::string dir;
  if (!readRva(directoryRva, directorySize, &dir)) {
    *error = msg::ResourceDirectoryOutside();
    return false;
  }
  // If the walk fails later, the list keeps the resources read before the damaged entry.
  out->clear();
  Resource path;
  DirectoryWalk walk(dir, readRva, out);
  if (!walk.Table(0, 0, &path, error)) {
    *error = msg::DamagedResourceDirectory(*error);
    return false;
  }
  return true;
}

// Takes the list by value because it sorts it. For one resource with numbered keys and 100 data
// bytes, the three tables start at 0, 24 and 48, the data entry at 72 and the data at 88; the end,
// 188, is rounded up to 192. An empty list gives a bare 16-byte root table.
std::string BuildResourceSection(ResourceList resources, uint32_t sectionRva) {
  // The grouping below compares neighbours only, so equal types and names must be adjacent. The
  // order also puts named entries ahead of numbered ones in each table.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.name != b.name) return a.name < b.name;
    return a.language < b.language;
  });
  // Tables breadth first: the root, one per type, one per type and name.
  struct Table {
    std::vector<size_t> children;  // indices of tables (levels 0, 1) or resources (level 2)
    std::vector<ResourceKey> keys;
    uint32_t offset = 0;
  };
  std::vector<Table> tables(1);
  std::vector<size_t> typeTables, nameTables;
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    if (i == 0 || r.type != resources[i - 1].type) {
      // The index is taken before emplace_back, so it is the one the new type table will get.
      tables[0].children.push_back(tables.size());
      tables[0].keys.push_back(r.type);
      typeTables.push_back(tables.size());
      tables.emplace_back();
    }
    if (i == 0 || r.type != resources[i - 1].type || r.name != resources[i - 1].name) {
      Table& typeTable = tables[typeTables.back()];
      typeTable.children.push_back(0);  // filled once name tables are numbered
      typeTable.keys.push_back(r.name);
      // Records the first resource of each type and name group; the group runs up to the next
      // recorded index.
      nameTables.push_back(i);
    }
  }
  // Name tables come after all type tables.
  size_t nameTableBase = tables.size();
  {
    size_t n = 0;
    // Name tables are numbered in the order their placeholders were added. With two types having 2
    // and 1 names, the type tables are 1 and 2, and the children become 3, 4 and 5.
    for (size_t t : typeTables)
      for (size_t& child : tables[t].children) child = nameTableBase + n++;
    tables.resize(nameTableBase + nameTables.size());
    for (size_t k = 0; k < nameTables.size(); ++k) {
      size_t end = k + 1 < nameTables.size() ? nameTables[k + 1] : resources.size();
      Table& t = tables[nameTableBase + k];
      for (size_t i = nameTables[k]; i < end; ++i) {
        t.children.push_back(i);
        t.keys.push_back(ResourceKey{resources[i].language, {}});
      }
    }
  }
  size_t at = 0;
  for (Table& t : tables) {
    t.offset = uint32_t(at);
    at += 16 + 8 * t.keys.size();
  }
  size_t dataEntries = at;
  at += 16 * resources.size();
  // A name used by several tables is stored once and shared by offset.
  std::map<std::u16string, uint32_t> nameOffsets;
  for (const Table& t : tables)
    for (const ResourceKey& key : t.keys)
      if (!key.text.empty() && !nameOffsets.count(key.text)) {
        nameOffsets[key.text] = uint32_t(at);
        at += 2 + 2 * key.text.size();
      }
  std::vector<uint32_t> dataOffsets;
  for (const Resource& r : resources) {
    at = Align(at, 8);
    dataOffsets.push_back(uint32_t(at));
    at += r.data.size();
  }
  std::string out(Align(at, 8), '\0');
  for (size_t ti = 0; ti < tables.size(); ++ti) {
    const Table& t = tables[ti];
    size_t named = 0;
    for (const ResourceKey& key : t.keys) named += !key.text.empty();
    Put16(&out, t.offset + 12, uint16_t(named));
    Put16(&out, t.offset + 14, uint16_t(t.keys.size() - named));
    bool leafLevel = ti >= nameTableBase;
    for (size_t e = 0; e < t.keys.size(); ++e) {
      size_t entry = t.offset + 16 + 8 * e;
      const ResourceKey& key = t.keys[e];
      Put32(&out, entry, key.text.empty() ? key.id : (nameOffsets[key.text] | kHighBit));
      if (leafLevel) Put32(&out, entry + 4, uint32_t(dataEntries + 16 * t.children[e]));
      else Put32(&out, entry + 4, tables[t.children[e]].offset | kHighBit);
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    size_t entry = dataEntries + 16 * i;
    // The only use of sectionRva: data addresses are RVAs, while all other offsets are relative to
    // the directory. With sectionRva 0x5000, data at offset 88 gets 0x5058.
    Put32(&out, entry, sectionRva + dataOffsets[i]);
    Put32(&out, entry + 4, uint32_t(resources[i].data.size()));
    Put32(&out, entry + 8, resources[i].codePage);
    out.replace(dataOffsets[i], resources[i].data.size(), resources[i].data);
  }
  for (const auto& name : nameOffsets) {
    Put16(&out, name.second, uint16_t(name.first.size()));
    for (size_t i = 0; i < name.first.size(); ++i) Put16(&out, name.second + 2 + 2 * i, uint16_t(name.first[i]));
  }
  return out;
}

Resource NumberedResource(uint16_t type, uint16_t name, uint16_t language, std::string data) {
  Resource r;
  r.type.id = type;
  r.name.id = name;
  r.language = language;
  r.data = std::move(data);
  return r;
}

// The pointer refers into list and is valid only until the list changes. The text checks are
// needed because a named key read from an image keeps id 0.
const Resource* FindResource(const ResourceList& list, uint16_t type, uint16_t name) {
  for (const Resource& r : list)
    if (r.type.text.empty() && r.type.id == type && r.name.text.empty() && r.name.id == name) return &r;
  return nullptr;
}

void RemoveResource(ResourceList* list, uint16_t type, uint16_t name) {
  list->erase(std::remove_if(list->begin(), list->end(),
                             [&](const Resource& r) {
                               return r.type.text.empty() && r.type.id == type && r.name.text.empty() &&
                                      r.name.id == name;
                             }),
              list->end());
}

}  // namespace builder
