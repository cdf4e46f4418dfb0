/*
 * Proves that Bind returns live pointers into one object: the test writes through the targets and
 * then reads the record's own members. Sample declares one field for each of the five alternatives
 * of Target, so the conversion from member pointer to object pointer is compiled and run for each
 * kind.
 */
#include "platform/record/fields.h"

#include <gtest/gtest.h>

namespace platform::record {
namespace {

struct Sample {
  static constexpr std::string_view kName = "Sample";
  std::int64_t ID = 0;
  std::string Title;
  bool IsActive = false;
  platform::time::Time When;
  std::vector<std::string> Tags;
  static std::span<const Field<Sample>> Fields() {
    static const Field<Sample> kFields[] = {
        {"ID", "", "", &Sample::ID},
        {"Title", "title", "required,max=255", &Sample::Title},
        {"IsActive", "is_active", "", &Sample::IsActive},
        {"When", "when", "required", &Sample::When},
        {"Tags", "tag", "", &Sample::Tags},
    };
    return kFields;
  }
};

TEST(Fields, BindPointsIntoTheRecord) {
  Sample s;
  auto fields = Bind(s);
  // The indexes below follow the order of kFields, and std::get throws if the field at an index
  // has another type.
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[1].name, "Title");
  EXPECT_EQ(fields[1].form, "title");
  EXPECT_EQ(fields[1].rules, "required,max=255");
  *std::get<std::string*>(fields[1].target) = "hello";
  *std::get<bool*>(fields[2].target) = true;
  std::get<std::vector<std::string>*>(fields[4].target)->push_back("3");
  *std::get<std::int64_t*>(fields[0].target) = 7;
  EXPECT_EQ(s.Title, "hello");
  EXPECT_TRUE(s.IsActive);
  EXPECT_EQ(s.Tags, std::vector<std::string>{"3"});
  EXPECT_EQ(s.ID, 7);
  EXPECT_EQ(NameOf<Sample>(), "Sample");
}

}  // namespace
}  // namespace platform::record
