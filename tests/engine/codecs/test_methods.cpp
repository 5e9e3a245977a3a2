// The method table: what each index, id and tool name stands for.
#include <gtest/gtest.h>

#include <string>

#include "vsk/methods.hpp"

namespace vsk {
namespace {

TEST(MethodTable, IndexesIdsAndNamesFindTheSameRow) {
  const struct {
    std::uint8_t index;
    const char* id;
    const char* name;
    MethodKind kind;
  } rows[] = {
      {0, "NON", "stored", MethodKind::kStored}, {1, "RLE", "rle", MethodKind::kCodec},
      {2, "LZH", "lzh", MethodKind::kCodec},     {3, "CUS", "custom", MethodKind::kCustom},
      {4, "LH5", "lh5", MethodKind::kCodec},
  };
  for (const auto& row : rows) {
    const MethodInfo* by_index = FindMethod(row.index);
    ASSERT_NE(by_index, nullptr) << int{row.index};
    EXPECT_EQ(by_index->Id, row.id);
    EXPECT_EQ(by_index->Kind, row.kind) << row.id;
    EXPECT_EQ(FindMethodById(row.id), by_index);
    EXPECT_EQ(FindMethodByName(row.name), by_index);
    EXPECT_EQ(MethodDisplayName(row.index), row.id);
  }
}

TEST(MethodTable, EverythingElseNamesNoMethod) {
  for (const int index : {5, 6, 127, 255}) {
    EXPECT_EQ(FindMethod(static_cast<std::uint8_t>(index)), nullptr);
    EXPECT_EQ(MethodDisplayName(static_cast<std::uint8_t>(index)), std::to_string(index));
  }
  // Ids are compared byte for byte: no case folding, no trailing bytes.
  for (const std::string& id : {std::string("lh5"), std::string("LH5 "), std::string("LH"),
                                std::string(), std::string("LH\0", 3)}) {
    EXPECT_EQ(FindMethodById(id), nullptr) << id;
  }
  for (const char* name : {"LH5", "NON", "zip", ""})
    EXPECT_EQ(FindMethodByName(name), nullptr);
}

TEST(MethodTable, OnlyCustomMembersCannotBeWritten) {
  for (const MethodInfo& row : kMethods) {
    EXPECT_EQ(IsWritableMethod(row), row.Kind != MethodKind::kCustom) << row.Id;
  }
}

}  // namespace
}  // namespace vsk
